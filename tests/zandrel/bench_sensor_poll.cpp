// Cost of one sensor poll: the median thread CPU time of SensorWorker's
// poll over many polls, and the number of files one poll opens, on the
// recorded fixture hosts and on the machine it runs on.
//
//   bench_sensor_poll            runs every scenario, each in a child process
//   bench_sensor_poll <name>     runs one scenario (ryzen-radeon,
//                                intel-nvidia, intel-laptop, machine)
//
// File opens are counted by wrapping the C library's open calls in this
// program, so every path (our readers, Qt, the C library's stdio) counts.
#include "support/opencount.h"
#include "zandrel/config.h"
#include "zandrel/sensor.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>


namespace {

struct Scenario {
    const char* name;
    const char* backend;
    const char* card;
};

const Scenario SCENARIOS[] = {
    {"ryzen-radeon", "amdgpu", "card0"},
    {"intel-nvidia", "nvml", "card0"},
    {"intel-laptop", "intel", "card0"},
    {"machine", "auto", "card0"},
};

double thread_cpu_us()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

int run(const Scenario& s)
{
    QTemporaryDir dir;
    Config config(dir.path() + QStringLiteral("/config.yaml"));
    config.set(QStringLiteral("gpu_backend"), s.backend);
    config.set(QStringLiteral("gpu_card"), s.card);
    config.set(QStringLiteral("poll_ms"), 3600000);  // polls are driven below
    SensorWorker worker(config);
    bool found = false;
    QObject::connect(&worker, &SensorWorker::gpu_ready, [&](bool f, const QString&) { found = f; });
    worker.start();

    const QMetaMethod poll = worker.metaObject()->method(worker.metaObject()->indexOfSlot("_poll()"));

    // The first poll lists the hwmon sensors to resolve the CPU source.
    opencount::start();
    double t0 = thread_cpu_us();
    poll.invoke(&worker, Qt::DirectConnection);
    const double first_us = thread_cpu_us() - t0;
    opencount::stop();
    const int first_opens = opencount::files() + opencount::dirs();

    opencount::start();
    poll.invoke(&worker, Qt::DirectConnection);
    opencount::stop();
    const int steady_opens = opencount::files() + opencount::dirs();

    constexpr int N = 2000;
    std::vector<double> us;
    us.reserve(N);
    for (int i = 0; i < N; ++i) {
        t0 = thread_cpu_us();
        poll.invoke(&worker, Qt::DirectConnection);
        us.push_back(thread_cpu_us() - t0);
    }
    std::sort(us.begin(), us.end());
    worker.stop();

    std::fflush(stderr);
    std::printf("%-13s gpu reader: %-3s  median poll CPU time: %7.1f us  (p90 %7.1f us)  "
                "files opened per poll: %d  (poll that lists hwmon: %d files, %.1f us)\n",
                s.name, found ? "yes" : "no", us[N / 2], us[N * 9 / 10], steady_opens, first_opens, first_us);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        for (const Scenario& s : SCENARIOS)
            if (qstrcmp(argv[1], s.name) == 0)
                return run(s);
        std::fprintf(stderr, "unknown scenario %s\n", argv[1]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rc = 0;
    for (const Scenario& s : SCENARIOS) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ZANDREL_TEST"));
        env.remove(QStringLiteral("ZANDREL_HOST_ROOT"));
        env.remove(QStringLiteral("ZANDREL_SYSFS_ROOT"));
        env.remove(QStringLiteral("ZANDREL_NVML_LIB"));
        env.remove(QStringLiteral("ZANDREL_FAKE_NVML"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir::tempPath() + QStringLiteral("/zandrel-bench-config"));
        if (qstrcmp(s.name, "machine") != 0) {
            const QString host = QStringLiteral(ZANDREL_FIXTURES_DIR "/hosts/") + QLatin1String(s.name);
            env.insert(QStringLiteral("ZANDREL_TEST"), QStringLiteral("1"));
            env.insert(QStringLiteral("ZANDREL_HOST_ROOT"), host);
            env.insert(QStringLiteral("ZANDREL_SYSFS_ROOT"), host + QStringLiteral("/sys/class/drm"));
            env.insert(QStringLiteral("ZANDREL_NVML_LIB"), QStringLiteral(ZANDREL_FAKE_NVML_LIB));
            env.insert(QStringLiteral("ZANDREL_FAKE_NVML"), host + QStringLiteral("/nvml.conf"));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {QLatin1String(s.name)});
        if (!p.waitForFinished(300000) || p.exitCode() != 0)
            rc = 1;
    }
    if (rc == 0)
        std::printf("(intel-nvidia reads the fake NVML, which parses its text file on every call; "
                    "its time is not that of the real library)\n");
    return rc;
}
