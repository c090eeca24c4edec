// Median CPU time of one refresh of the Pro gauge area's live values
// (clocks, power, usage, fans, network) on the fixture hosts, with NVML
// through the fake library, the files and directories one refresh opens
// under the host root, and how many of the values the host gave.
#include "support/opencount.h"
#include "support/testenv.h"
#include "zandrel/config.h"
#include "zandrel/reading.h"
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

    // The values one refresh got; an unavailable one (NaN) is counted as
    // missing and added to nothing.
    double sink = 0.0;
    int got = 0;
    int asked = 0;
    auto take = [&](double v) {
        ++asked;
        if (reading::available(v)) {
            sink += v;
            ++got;
        }
    };
    auto refresh = [&] {
        got = asked = 0;
        take(hwinfo::cpu_freq_mhz());
        take(hwinfo::gpu_clock_mhz(config));
        take(hwinfo::gpu_power_w(config));
        take(hwinfo::gpu_usage_percent(config));
        take(hwinfo::gpu_fan_percent(config));
        take(hwinfo::cpu_fan(QString()).rpm);
        const auto [rx, tx] = sampler.sample(iface);
        take(rx);
        take(tx);
    };
    refresh();  // first call: caches and the NVML handle

    // The files the program opens under the host root; the fake NVML's
    // reads of its own settings (the real library opens no file per query)
    // are counted apart.
    opencount::record(true);
    opencount::start(root.toStdString());
    refresh();
    opencount::stop();
    opencount::record(false);
    const QByteArray fake_settings = qgetenv("ZANDREL_FAKE_NVML");
    int opens = 0;
    int fake = 0;
    for (const std::string& path : opencount::opened())
        (!fake_settings.isEmpty() && path == fake_settings.toStdString() ? fake : opens) += 1;
    const int dirs = opencount::dirs();

    std::vector<double> times;
    for (int i = 0; i < 400; ++i) {
        const double t0 = cpu_now();
        refresh();
        times.push_back(cpu_now() - t0);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-13s backend %-6s  median CPU time per refresh: %7.1f us  files opened: %d  directories listed: %d"
                "  values: %d of %d%s\n",
                qPrintable(host), qPrintable(backend), times[times.size() / 2] * 1e6, opens, dirs, got, asked,
                fake ? qPrintable(QStringLiteral("  (and %1 reads of the fake NVML's settings)").arg(fake)) : "");
    if (!(sink > 0))
        std::printf("  no value read\n");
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
