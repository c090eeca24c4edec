// Cost of the Pro dashboard's two one-second timers on each fixture host:
// the gauge area's refresh (clocks, usage, fans, power, network, RAM rows
// with the DIMM temperatures) and the window's idle tick (ambient line and
// DIMM temperatures), each alone and with the repaint it causes, on the
// offscreen platform with the window at 1920x480. Median CPU time of the
// process, and the files and directories one call opens under the host
// root. Prints figures; asserts nothing.
//
//   build/tests/bench_pro_dashboard [calls]
#include "support/opencount.h"
#include "support/testenv.h"

#include "launcher/hooks.h"
#include "launcher/pro_window.h"
#include "zandrel/config.h"
#include "zandrel/registry.h"
#include "zandrel/tray.h"
#include "zandrel_pro/hwinfo.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

double cpu_now_us()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

struct Figure {
    double median_us = 0;
    int files = 0;
    int dirs = 0;
};

Figure measure(const QString& root, int n, const std::function<void()>& call)
{
    call();  // caches
    Figure f;
    opencount::start(root.toStdString());
    call();
    opencount::stop();
    f.files = opencount::files();
    f.dirs = opencount::dirs();
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        const double t0 = cpu_now_us();
        call();
        times.push_back(cpu_now_us() - t0);
    }
    std::sort(times.begin(), times.end());
    f.median_us = times[times.size() / 2];
    return f;
}

void run(const QString& host, const QString& backend, int n)
{
    const QString root = testenv::use_host(host);
    hwinfo::Caches::instance().reset();
    Config config(testenv::root() + QStringLiteral("/config.yaml"));
    config.set(QStringLiteral("tray_warning_shown"), true);
    config.set(QStringLiteral("gpu_backend"), backend);
    config.set(QStringLiteral("gpu_card"), QStringLiteral("card0"));

    // The machine's readers, but the memory inventory from a fixed answer:
    // the probe would run dmidecode.
    ProReaders readers = ProReaders::system();
    readers.ram_summary = [] { return QStringLiteral("2×32 GB (64 GB) DDR5-6000 (G Skill Intl)"); };
    readers.ram_modules = [] {
        return QStringList{"32GB DDR5-6000 G.Skill F5-6000J3040G32G CL30",
                           "32GB DDR5-6000 G.Skill F5-6000J3040G32G CL30"};
    };
    std::unique_ptr<ProWindow> w(registry::build<ProWindow>(config, QIcon(), readers));
    w->resize(1920, 480);
    w->show();
    QElapsedTimer waited;
    waited.start();
    while (w->pro_gauge_area()->ram_modules().isEmpty() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ProGaugeArea* area = w->pro_gauge_area();

    const Figure refresh = measure(root, n, [&] { area->_refresh_clocks(); });
    const Figure refresh_paint = measure(root, n, [&] {
        area->_refresh_clocks();
        QApplication::processEvents();
    });
    const Figure tick = measure(root, n, [&] { w->_tick_idle(); });
    const Figure tick_paint = measure(root, n, [&] {
        w->_tick_idle();
        QApplication::processEvents();
    });
    std::printf("%-13s backend %-6s\n", qPrintable(host), qPrintable(backend));
    auto line = [](const char* what, const Figure& f) {
        std::printf("  %-34s median CPU %7.1f us  files opened %2d  directories listed %d\n", what, f.median_us,
                    f.files, f.dirs);
    };
    line("gauge area refresh", refresh);
    line("gauge area refresh + repaint", refresh_paint);
    line("idle tick", tick);
    line("idle tick + repaint", tick_paint);
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();
    hooks::register_pro_keys();
    tray::available = [] { return false; };
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    std::printf("Pro dashboard timers, offscreen 1920x480, median of %d calls\n", n);
    run(QStringLiteral("intel-nvidia"), QStringLiteral("auto"), n);
    run(QStringLiteral("ryzen-radeon"), QStringLiteral("amdgpu"), n);
    run(QStringLiteral("intel-laptop"), QStringLiteral("intel"), n);
    return 0;
}
