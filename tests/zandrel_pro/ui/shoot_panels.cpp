// Screenshots of the Health, History, Benchmark, FPS, Help and Burn-in tabs
// with fixture sessions and settings, in a throw-away home on the recorded
// Ryzen/Radeon host (not a test). Run under Xvfb through scripts/screenshot-panels.sh:
//
//   build/tests/shoot_panels <output folder>
#include "support/sessions.h"
#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/numtext.h"
#include "zandrel_pro/hotspot.h"
#include "zandrel_pro/ui/benchmark_panel.h"
#include "zandrel_pro/ui/burnin_settings.h"
#include "zandrel_pro/ui/fps_panel.h"
#include "zandrel_pro/ui/health_panel.h"
#include "zandrel_pro/ui/help_panel.h"
#include "zandrel_pro/ui/history_panel.h"

#include <QDateTime>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

SessionRecord fixture(double start, double duration, double cpu_max, double cpu_avg, double gpu_max, double gpu_avg,
                      double fps_avg = 0.0, double fps_low = 0.0)
{
    SessionRecord r = sessions::record(start, duration, cpu_max, cpu_avg, gpu_max, gpu_avg,
                                       static_cast<long long>(duration));
    if (fps_avg > 0.0) {
        r.fps_samples = static_cast<long long>(duration) * 10;
        r.fps_avg = fps_avg;
        r.fps_low_1pct = fps_low;
    }
    return r;
}

void shoot(QWidget& panel, const QString& path, int height = 600)
{
    panel.resize(640, height);  // the sidebar on a 1280 px wide panel screen
    panel.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    if (!panel.grab().save(path, "PNG"))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    else
        std::printf("wrote %s\n", qPrintable(path));
    panel.hide();
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);

    // A week of evenings, then one after a repaste.
    sessions::store(fixture(sessions::at(2024, 6, 3, 19, 2, 14), 4333, 78.4, 61.2, 84.0, 79.5));
    sessions::store(fixture(sessions::at(2024, 6, 4, 20, 15, 40), 7503, 93.1, 70.3, 86.2, 83.7, 88.0, 52.0));
    sessions::store(fixture(sessions::at(2024, 6, 5, 21, 40, 3), 2712, 81.0, 66.0, 85.0, 82.1, 84.0, 49.0));
    sessions::store(fixture(sessions::at(2024, 6, 7, 21, 45, 30), 5401, 74.6, 58.9, 79.3, 76.2, 97.0, 61.0));

    // The Radeon's hot-spot gap is 7 °C today; it was 1 °C a month ago.
    testenv::use_host(QStringLiteral("ryzen-radeon"));
    const auto month_ago = static_cast<double>(QDateTime::currentSecsSinceEpoch()) - 30 * 86400.0;
    testenv::write_file(hotspot::history_path(),
                        "[{\"ts\": " + numtext::repr(month_ago).toLatin1() + ", \"delta\": 1.0}]");

    HealthPanel health;
    shoot(health, out + QStringLiteral("/panel-health.png"));
    HistoryPanel history;
    shoot(history, out + QStringLiteral("/panel-history.png"));
    BenchmarkPanel benchmark;
    shoot(benchmark, out + QStringLiteral("/panel-benchmark.png"));

    // The FPS, Help and Burn-in tabs sit on the sidebar's background.
    const auto on_sidebar = [](QWidget* panel) {
        auto* host = new QWidget();
        host->setStyleSheet(QStringLiteral("QWidget { background: #1a1630; color: #ccc; font-family: 'Inter'; }"));
        auto* lay = new QVBoxLayout(host);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(panel);
        return host;
    };

    // Two GPUs, capture on, and no frame rate 20 s later.
    Config config(testenv::root() + QStringLiteral("/config.yaml"));
    double now = 0.0;
    auto* fps = new FpsPanel();
    FpsPanel::Hooks hooks;
    hooks.list_gpus = [] {
        return std::vector<Gpu>{{QStringLiteral("AMD Radeon RX 7800 XT"), QStringLiteral("0000:04:00.0"),
                                 QStringLiteral("amd")},
                                {QStringLiteral("AMD Radeon Graphics (integrated)"), QStringLiteral("0000:11:00.0"),
                                 QStringLiteral("amd")}};
    };
    hooks.status = [] { return AutoFpsStatus{true, false}; };
    hooks.scan_anticheat = [] { return std::optional<QString>(); };
    hooks.clock = [&now] { return now; };
    fps->set_hooks(hooks);
    fps->attach_config(&config);
    // The GPU list is made once the tab shows.
    std::unique_ptr<QWidget> fps_tab(on_sidebar(fps));
    fps_tab->resize(640, 600);
    fps_tab->show();
    while (!fps->findChild<QComboBox*>())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    now = FpsPanel::DIAGNOSIS_TIMEOUT_S;
    if (auto* diagnosis = fps->findChild<QTimer*>())
        diagnosis->start(0);
    QCoreApplication::processEvents();
    shoot(*fps_tab, out + QStringLiteral("/panel-fps.png"));

    std::unique_ptr<QWidget> help_tab(on_sidebar(new HelpPanel()));
    shoot(*help_tab, out + QStringLiteral("/panel-help.png"), 1240);  // all of it, unscrolled

    // The Burn-in tab, with stored settings.
    testenv::write_file(BurninConfig::path(), R"({"enabled": true, "interval_minutes": 30.0, )"
                                              R"("duration_seconds": 10, "animation": "wave"})");
    std::unique_ptr<QWidget> burnin_tab(on_sidebar(new BurninSettingsPanel()));
    shoot(*burnin_tab, out + QStringLiteral("/panel-burnin.png"));
    return 0;
}
