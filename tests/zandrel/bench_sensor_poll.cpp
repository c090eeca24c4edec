// Cost of one sensor poll beside a plain loop that reads the same files:
// the median thread CPU time of SensorWorker's poll over many polls, the
// files one poll opens and its read() calls, then the same for a plain loop
// (open, one read, close, parse the number) over every file that poll
// opened, each once. Where the GPU is read through NVML, the plain loop makes
// the same three NVML calls (the fake library of the tests parses its text
// file at every call, so that file is its cost, not a file of ours). On the
// recorded fixture hosts and on the machine it runs on.
//
//   bench_sensor_poll            runs every scenario, each in a child process
//   bench_sensor_poll <name>     runs one scenario (ryzen-radeon,
//                                intel-nvidia, intel-laptop, machine)
//
// File opens and read() calls are counted by wrapping the C library's calls
// in this program, so every path (our readers, Qt, the C library's stdio)
// counts. For instruction counts, run one scenario under callgrind with
// --toggle-collect='SensorWorker::_poll()' --toggle-collect='plain_poll*'
// (environment as the parent sets it, see main) and divide each function's
// inclusive count by the number of its calls.
#include "support/opencount.h"
#include "zandrel/config.h"
#include "zandrel/nvml.h"
#include "zandrel/sensor.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>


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

constexpr int POLLS = 2000;
volatile long long g_sink = 0;

double thread_cpu_us()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Figures {
    double median_us = 0;
    double p90_us = 0;
    int files = 0;
    int reads = 0;
};

template <typename Fn>
Figures measure(Fn&& once)
{
    Figures f;
    opencount::start();
    once();
    opencount::stop();
    f.files = opencount::files() + opencount::dirs();
    f.reads = opencount::reads();
    std::vector<double> us;
    us.reserve(POLLS);
    for (int i = 0; i < POLLS; ++i) {
        const double t0 = thread_cpu_us();
        once();
        us.push_back(thread_cpu_us() - t0);
    }
    std::sort(us.begin(), us.end());
    f.median_us = us[POLLS / 2];
    f.p90_us = us[POLLS * 9 / 10];
    return f;
}

}  // namespace

// The plain reader: every file opened, read with one read() and parsed as a
// number. Outside the unnamed namespace so that callgrind can name it.
__attribute__((noinline)) long long plain_poll(const std::vector<std::string>& files, nvml::Device gpu)
{
    long long sum = 0;
    if (gpu) {
        unsigned int v = 0;
        nvml::Memory mem{};
        if (nvml::device_temperature(gpu, nvml::TEMPERATURE_GPU, &v) == nvml::SUCCESS)
            sum += v;
        if (nvml::device_fan_speed(gpu, &v) == nvml::SUCCESS)
            sum += v;
        if (nvml::device_memory_info(gpu, &mem) == nvml::SUCCESS)
            sum += static_cast<long long>(mem.used);
    }
    char buf[4097];
    for (const std::string& path : files) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n > 0) {
            buf[n] = 0;
            sum += std::strtoll(buf, nullptr, 10);
        }
    }
    return sum;
}

namespace {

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
    const auto ours = [&] { poll.invoke(&worker, Qt::DirectConnection); };

    // The first poll lists the hwmon sensors to resolve the CPU source.
    opencount::start();
    const double t0 = thread_cpu_us();
    ours();
    const double first_us = thread_cpu_us() - t0;
    opencount::stop();
    const int first_opens = opencount::files() + opencount::dirs();

    // The files a steady poll opens, each once, in the order of first use.
    opencount::start();
    opencount::record(true);
    ours();
    opencount::record(false);
    opencount::stop();
    const std::string fake_nvml = qEnvironmentVariable("ZANDREL_FAKE_NVML").toStdString();
    std::vector<std::string> files;
    for (const std::string& p : opencount::opened())
        if (p != fake_nvml && std::find(files.begin(), files.end(), p) == files.end())
            files.push_back(p);

    const Figures a = measure(ours);
    worker.stop();
    nvml::Device gpu = nullptr;
    if (qstrcmp(s.backend, "nvml") == 0 && nvml::init() == nvml::SUCCESS)
        nvml::device_handle_by_index(0, &gpu);
    long long sink = 0;
    const Figures b = measure([&] { sink += plain_poll(files, gpu); });
    if (gpu)
        nvml::shutdown();

    std::fflush(stderr);
    std::printf("%-13s gpu reader: %-3s  (poll that lists hwmon: %d files, %.1f us)\n"
                "  ours        median %7.1f us/poll (p90 %7.1f)  files opened: %2d  read() calls: %2d\n"
                "  plain loop  median %7.1f us/poll (p90 %7.1f)  files opened: %2d  read() calls: %2d\n"
                "  ours / plain: %.2f\n",
                s.name, found ? "yes" : "no", first_opens, first_us, a.median_us, a.p90_us, a.files, a.reads,
                b.median_us, b.p90_us, b.files, b.reads, b.median_us > 0 ? a.median_us / b.median_us : 0.0);
    g_sink = sink;  // keeps the plain loop's work alive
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
        std::printf("(intel-nvidia reads the fake NVML, which parses its text file on every call, on both sides; "
                    "its time is not that of the real library)\n");
    return rc;
}
