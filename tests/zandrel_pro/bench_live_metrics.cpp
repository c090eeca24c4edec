// Median CPU time of one refresh of the Pro gauge area's live values
// (clocks, power, usage, fans, network) on the fixture hosts, with NVML
// through the fake library, and the files and directories one refresh
// opens under the host root.
#include "support/opencount.h"
#include "support/testenv.h"
#include "zandrel/config.h"
#include "zandrel_pro/hwinfo.h"
#include "zandrel_pro/net_io.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

namespace {

double cpu_now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void run(const QString& host, const QString& backend, const QString& card)
{
    const QString root = testenv::use_host(host);
    hwinfo::Caches::instance().reset();
    Config config(testenv::root() + QStringLiteral("/config.yaml"));
    config.set(QStringLiteral("gpu_backend"), backend);
    config.set(QStringLiteral("gpu_card"), card);
    const QString iface = net_io::default_interface();
    net_io::NetSampler sampler;

    double sink = 0.0;
    auto refresh = [&] {
        sink += hwinfo::cpu_freq_mhz();
        sink += hwinfo::gpu_clock_mhz(config);
        sink += hwinfo::gpu_power_w(config);
        sink += hwinfo::gpu_usage_percent(config);
        sink += hwinfo::gpu_fan_percent(config);
        sink += hwinfo::cpu_fan_percent();
        const auto [rx, tx] = sampler.sample(iface);
        sink += rx + tx;
    };
    refresh();  // first call: caches and the NVML handle

    opencount::start(root.toStdString());
    refresh();
    opencount::stop();
    const int opens = opencount::files();
    const int dirs = opencount::dirs();

    std::vector<double> times;
    for (int i = 0; i < 400; ++i) {
        const double t0 = cpu_now();
        refresh();
        times.push_back(cpu_now() - t0);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-13s backend %-6s  median CPU time per refresh: %7.1f us  files opened: %d  directories listed: %d"
                "  (%s)\n",
                qPrintable(host), qPrintable(backend), times[times.size() / 2] * 1e6, opens, dirs,
                sink > 0 ? "ok" : "no values");
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();
    QCoreApplication app(argc, argv);
    run(QStringLiteral("intel-nvidia"), QStringLiteral("auto"), QStringLiteral("card0"));
    run(QStringLiteral("ryzen-radeon"), QStringLiteral("amdgpu"), QStringLiteral("card0"));
    run(QStringLiteral("intel-laptop"), QStringLiteral("intel"), QStringLiteral("card0"));
    return 0;
}
