// Cost of re-skinning the core settings panel: a theme switch, and a
// re-skin that finds every sheet already right (each opening of the panel).
// Prints figures; asserts nothing.
//
//   build/tests/bench_reskin [rounds]
#include "support/testenv.h"

#include "launcher/reskin.h"
#include "zandrel/config.h"
#include "zandrel/settings.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

namespace {

// CPU time of the whole process, all threads together, so it leaves out time spent waiting; 1 s
// and 500000 ns give 1000500.0.
double process_cpu_us()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin as it is constructed.
    testenv::prepare();  // a fresh temporary home, offscreen
    QApplication app(argc, argv);
    // Text that is no number reads as 0 and becomes 4, so the means never divide by zero.
    const int rounds = argc > 1 ? std::max(4, atoi(argv[1])) : 200;

    Config cfg;
    SettingsSidebar panel(cfg, nullptr);
    panel.init();
    panel.resize(320, 900);
    panel.show();
    // findChildren goes down the whole tree but leaves out the panel itself, hence the 1.
    const int widgets = int(panel.findChildren<QWidget*>().size()) + 1;

    const auto nord = reskin::panel_color_remap(&theme::get_theme(QStringLiteral("nord")));
    const auto carbon = reskin::panel_color_remap(&theme::get_theme(QStringLiteral("carbon")));
    reskin::StyleStore store;
    // Untimed: puts the panel in nord first, so the first measurement has no sheet left to change.
    reskin::retheme_tree(&panel, nord, store);

    auto measure = [&](const char* what, auto&& step) {
        const double cpu0 = process_cpu_us();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rounds; ++i)
            step(i);
        std::printf("  %-44s %8.1f us wall, %8.1f us CPU\n", what, double(t.nsecsElapsed()) / 1000.0 / rounds,
                    (process_cpu_us() - cpu0) / rounds);
    };
    std::printf("core settings panel re-skin, %d widgets, offscreen, %d rounds (mean per re-skin)\n", widgets,
                rounds);
    measure("re-skin, every sheet already right", [&](int) { reskin::retheme_tree(&panel, nord, store); });
    // The panel is in nord here, so round 0 must go to carbon; starting with nord would make that
    // round no switch.
    measure("theme switch nord <-> carbon",
            [&](int i) { reskin::retheme_tree(&panel, i % 2 ? nord : carbon, store); });
    return 0;
}
