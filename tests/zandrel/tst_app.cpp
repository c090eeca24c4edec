// Card dialogs, the contrast colour and the replaceable-class registry.
#include "support/fake_pro_front.h"
#include "support/offscreen_screens.h"
#include "support/hang_bound.h"
#include "support/testenv.h"
#include "support/window_input.h"

#include "zandrel/app.h"
#include "zandrel/cards.h"
#include "zandrel/config.h"
#include "zandrel/focus_ring.h"
#include "zandrel/registry.h"

#include "zandrel/gauge.h"
#include "zandrel/pro_front.h"
#include "zandrel/sensor.h"
#include "zandrel/settings.h"
#include "zandrel/tray.h"
#include "zandrel/screens.h"
#include "zandrel/window.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QAction>
#include <QWindow>

#include <csignal>
#include <optional>
#include <vector>
#include <cstdlib>

#include <xcb/xcb.h>

namespace {

QStringList label_texts(const QWidget* w)
{
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            out << l->text();
    return out;
}

// A derived dialog whose override must run during construction.
class ProbeAbout : public AboutDialog {
public:
    using AboutDialog::AboutDialog;
    void init() override
    {
        AboutDialog::init();
        built_by_override = true;
    }
    bool built_by_override = false;
};

class ProbeWindow : public Zandrel {
public:
    using Zandrel::Zandrel;
    void init() override
    {
        Zandrel::init();
        setObjectName("probe");
    }
};

}  // namespace

// An X server of the test's own (Xvfb), `-displayfd` giving its number
// once it is ready; ended with its owner.
std::unique_ptr<testenv::OwnedProcess> start_xvfb(const QStringList& extra, QByteArray& display)
{
    auto x = std::make_unique<testenv::OwnedProcess>();
    x->start("Xvfb", QStringList{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "64x64x24"} + extra);
    if (x->state() != QProcess::Running)
        return nullptr;
    const QDeadlineTimer bound(testenv::HANG_MS);
    while (!x->canReadLine() && x->state() == QProcess::Running && !bound.hasExpired())
        x->waitForReadyRead(100);
    display = ":" + x->readLine().trimmed();
    return x;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : _name(name), _old(qgetenv(name)), _had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    const char* _name;
    QByteArray _old;
    bool _had;
};

class TestApp : public QObject {
    Q_OBJECT
    std::unique_ptr<testenv::OwnedProcess> _xvfb;
    QByteArray _live_display;  // an X display that answers

private slots:
    void initTestCase()
    {
        // Its clients come and go from row to row: it must not reset itself
        // when the last one leaves, as an X server does by default.
        _xvfb = start_xvfb({"-noreset"}, _live_display);
        QVERIFY2(_xvfb, "Xvfb is needed (scripts/install-deps.sh installs it)");
        QVERIFY(_live_display.size() > 1);
    }
    void cleanupTestCase()
    {
        app::release_display_probe();
        _xvfb.reset();
    }

    // Start-up on an X server that has no other client (Xvfb as it starts,
    // which resets itself when its last client leaves): the probe, then Qt's
    // own connection and its first round trip, many times over. A probe that
    // hung up at once would leave Qt to connect to a server in the middle of
    // its reset.
    void probe_leaves_the_server_up_for_qt()
    {
        QByteArray name;
        const std::unique_ptr<testenv::OwnedProcess> x = start_xvfb({}, name);
        QVERIFY(x && name.size() > 1);
        const ScopedEnv p("QT_QPA_PLATFORM", "xcb");
        const ScopedEnv d("DISPLAY", name);
        char arg0[] = "zandrel-pro";
        char* argv[] = {arg0, nullptr};
        int failed = 0;
        for (int i = 0; i < 30; ++i) {
            // The last round's release has left the server resetting: wait
            // until it answers a probe again.
            QTRY_VERIFY(app::display_reachable(1, argv));
            xcb_connection_t* qt = xcb_connect(name.constData(), nullptr);
            bool ok = xcb_connection_has_error(qt) == 0;
            if (ok) {
                xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr);
                ok = r != nullptr;
                std::free(r);
            }
            xcb_disconnect(qt);
            app::release_display_probe();
            failed += ok ? 0 : 1;
        }
        QCOMPARE(failed, 0);
    }

    // The display probe that start-up (and the Pro entry's boxes) ask
    // before Qt, which would abort: only xcb is probed.
    void display_probe_data()
    {
        QTest::addColumn<QByteArray>("platform");  // QT_QPA_PLATFORM
        QTest::addColumn<QByteArray>("display");   // DISPLAY; "live": an X server that answers
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("xcb, live server") << QByteArray("xcb") << QByteArray("live") << QStringList() << true;
        QTest::newRow("xcb, nothing there") << QByteArray("xcb") << QByteArray(":7345") << QStringList() << false;
        QTest::newRow("xcb with options") << QByteArray("xcb:nograb") << QByteArray(":7345") << QStringList()
                                          << false;
        QTest::newRow("empty platform is xcb") << QByteArray() << QByteArray(":7345") << QStringList() << false;
        QTest::newRow("no display name") << QByteArray("xcb") << QByteArray() << QStringList() << false;
        QTest::newRow("not a display name") << QByteArray("xcb") << QByteArray("nonsense") << QStringList()
                                            << false;
        QTest::newRow("offscreen is not probed") << QByteArray("offscreen") << QByteArray(":7345") << QStringList()
                                                 << true;
        QTest::newRow("a list with another platform") << QByteArray("wayland;xcb") << QByteArray(":7345")
                                                      << QStringList() << true;
        QTest::newRow("-platform wins") << QByteArray("xcb") << QByteArray(":7345")
                                        << QStringList{"-platform", "offscreen"} << true;
        QTest::newRow("--platform wins") << QByteArray("offscreen") << QByteArray(":7345")
                                         << QStringList{"--platform", "xcb"} << false;
        QTest::newRow("-display wins") << QByteArray("xcb") << QByteArray(":7345")
                                       << QStringList{"-display", "live"} << true;
        QTest::newRow("-display to nothing") << QByteArray("xcb") << QByteArray("live")
                                             << QStringList{"-display", ":7345"} << false;
    }
    void display_probe()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(QStringList, args);
        QFETCH(bool, reachable);
        const ScopedEnv p("QT_QPA_PLATFORM", platform);
        const ScopedEnv d("DISPLAY", display == "live" ? _live_display : display);
        std::vector<QByteArray> bytes{"zandrel-pro"};
        for (const QString& a : args)
            bytes.push_back(a == "live" ? _live_display : a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        QCOMPARE(app::display_reachable(int(argv.size()), argv.data()), reachable);
    }

    void contrast_color_data()
    {
        QTest::addColumn<QString>("bg");
        QTest::addColumn<QString>("fg");
        QTest::newRow("dark") << "#252040" << "#ffffff";
        QTest::newRow("light grey") << "#f0f0f0" << "#1a1a1a";
        QTest::newRow("exactly 140") << "#8c8c8c" << "#ffffff";
        QTest::newRow("141") << "#8d8d8d" << "#1a1a1a";
        QTest::newRow("not a colour") << "nope" << "#ffffff";
    }
    void contrast_color()
    {
        QFETCH(QString, bg);
        QFETCH(QString, fg);
        QCOMPARE(cards::contrast_color(bg).name(), fg);
    }

    void about_card()
    {
        std::unique_ptr<AboutDialog> d(registry::about_dialog().create(nullptr));
        QVERIFY(d->wrap());
        QCOMPARE(d->wrap()->objectName(), QStringLiteral("wrap"));
        QVERIFY(d->wrap()->styleSheet().contains("background: #1a1630"));
        QVERIFY(d->wrap()->styleSheet().contains("border: 1px solid #443e70"));
        QVERIFY(d->wrap()->styleSheet().contains("border-radius: 12px"));
        QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(d->isModal());
        const QStringList texts = label_texts(d.get());
        QCOMPARE(d->title_label()->text(), QStringLiteral("Zandrel"));
        QCOMPARE(d->version_label()->text(), QStringLiteral("v1.1.13"));
        QVERIFY(texts.contains("Linux hardware monitor for dedicated display panels.\n"
                               "CPU temp · CPU usage · RAM · GPU temp · GPU fan · GPU VRAM"));
        // The shipped logo is found in the data folders.
        QVERIFY(!d->logo_label()->pixmap().isNull());
        QCOMPARE(d->logo_label()->pixmap().height(), 96);

        auto* close = d->findChild<QPushButton*>();
        QCOMPARE(close->text(), QStringLiteral("Close"));
        QTimer::singleShot(0, close, &QPushButton::click);
        QCOMPARE(d->exec(), int(QDialog::Accepted));
    }

    void quit_card_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("Quit accepts") << true;
        QTest::newRow("Cancel rejects") << false;
    }
    void quit_card()
    {
        QFETCH(bool, quit);
        std::unique_ptr<QuitDialog> d(registry::quit_dialog().create(nullptr));
        const QStringList texts = label_texts(d.get());
        QVERIFY(texts.contains("Quit Zandrel"));
        QVERIFY(texts.contains("Close the application?"));
        QCOMPARE(d->quit_button()->text(), QStringLiteral("Quit"));
        QCOMPARE(d->cancel_button()->text(), QStringLiteral("Cancel"));
        QVERIFY(d->quit_button()->styleSheet().contains("background: #5a1020"));
        QVERIFY(d->quit_button()->styleSheet().contains("font-weight: bold"));
        QVERIFY(d->cancel_button()->styleSheet().contains("color: #aaa;"));
        QPushButton* b = quit ? d->quit_button() : d->cancel_button();
        QTimer::singleShot(0, b, &QPushButton::click);
        QCOMPARE(d->exec(), quit ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }

    void registry_slots()
    {
        // Without replacement: the core's classes.
        std::unique_ptr<AboutDialog> core(registry::about_dialog().create(nullptr));
        QVERIFY(!dynamic_cast<ProbeAbout*>(core.get()));

        // Replaced: the derived class, with its override run during construction.
        registry::about_dialog().install([](QWidget* p) -> AboutDialog* { return registry::build<ProbeAbout>(p); });
        std::unique_ptr<AboutDialog> pro(registry::about_dialog().create(nullptr));
        auto* probe = dynamic_cast<ProbeAbout*>(pro.get());
        QVERIFY(probe);
        QVERIFY(probe->built_by_override);
        QVERIFY(probe->wrap());

        Config cfg;
        cfg.set("tray_warning_shown", true);  // no tray offscreen; skip the one-time notice
        registry::main_window().install(
            [](Config& c, const QIcon& i) -> Zandrel* { return registry::build<ProbeWindow>(c, i); });
        std::unique_ptr<Zandrel> w(registry::main_window().create(cfg, QIcon()));
        QCOMPARE(w->objectName(), QStringLiteral("probe"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Zandrel"));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);

        registry::about_dialog().reset();
        registry::main_window().reset();
        std::unique_ptr<AboutDialog> again(registry::about_dialog().create(nullptr));
        QVERIFY(!dynamic_cast<ProbeAbout*>(again.get()));
    }
};


// ---------------------------------------------------------------------------
// The main window and its placement. The process runs on the offscreen
// platform with two monitors (see main()).

namespace {

const QStringList TWO_SCREENS{"PANEL-A:0:800:600", "PANEL-B:800:1024:768"};

using offscreen::screen_named;

// The core window with a count of its placements. While hold_state_changes
// is set it acts as a window manager that has not yet confirmed a state
// change: the window never hears of it.
class CountingWindow : public Zandrel {
public:
    using Zandrel::Zandrel;
    void place_on_screen() override
    {
        ++placements;
        Zandrel::place_on_screen();
    }
    void changeEvent(QEvent* event) override
    {
        if (!(hold_state_changes && event->type() == QEvent::WindowStateChange))
            Zandrel::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && isFullScreen() && !at_full_screen) {
            Snapshot s{readings_seen, {}};
            for (Gauge* g : std::as_const(_gauges))
                s.gauges.push_back({g->title, g->is_unavailable(), g->shown(), g->target()});
            at_full_screen = s;
        }
    }
    int placements = 0;
    bool hold_state_changes = false;
    // What the gauges showed when the window first went full screen, and
    // how many readings had come in by then (counted by the test).
    struct GaugeState {
        QString title;
        bool unavailable;
        double shown, target;
    };
    struct Snapshot {
        int readings;
        std::vector<GaugeState> gauges;
    };
    std::optional<Snapshot> at_full_screen;
    int readings_seen = 0;
};

// Runs `fn` on the worker's thread and waits for it.
template <class Fn>
void on_worker(SensorWorker* w, Fn fn)
{
    QMetaObject::invokeMethod(w, fn, Qt::BlockingQueuedConnection);
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<Config> _cfg;

    // The worker has started on its thread (it runs its start before any
    // call queued to it) and what it sent then, its gpu_ready, has reached
    // the window.
    static void worker_started(Zandrel* w)
    {
        on_worker(w->_worker, [] {});
        QCoreApplication::sendPostedEvents();
    }

    // A reading from the worker has reached the window (the host's RAM use
    // is never 0).
    static bool reading_arrived(const Zandrel* w) { return w->g_mem->target() > 0; }

    std::unique_ptr<CountingWindow> make_window()
    {
        registry::main_window().install(
            [](Config& c, const QIcon& i) -> Zandrel* { return registry::build<CountingWindow>(c, i); });
        QPixmap pm(16, 16);
        pm.fill(Qt::magenta);
        std::unique_ptr<CountingWindow> w(static_cast<CountingWindow*>(registry::main_window().create(*_cfg, QIcon(pm))));
        registry::main_window().reset();
        return w;
    }

private slots:
    void init()
    {
        testenv::fresh();
        testenv::use_host("ryzen-radeon");
        tray::available = [] { return false; };
        _cfg = std::make_unique<Config>();
        _cfg->set("tray_warning_shown", true);
        _cfg->set("gpu_backend", "amdgpu");
        _cfg->set("gpu_card", "card0");
    }
    void cleanup()
    {
        _cfg.reset();
        app::PRO = false;
        app::PRO_FRONT = nullptr;
        tray::reset_available();
        registry::main_window().reset();
    }

    void builds_through_the_registry()
    {
        bool area_from_slot = false, sidebar_from_slot = false;
        registry::gauge_area().install([&](Config& c, QWidget* p) -> GaugeArea* {
            area_from_slot = true;
            return registry::build<GaugeArea>(c, p);
        });
        registry::settings_sidebar().install([&](Config& c, SensorWorker* w, QWidget* p, ProFront* pro) {
            sidebar_from_slot = true;
            return registry::build<SettingsSidebar>(c, w, p, pro);
        });
        auto w = make_window();
        registry::gauge_area().reset();
        registry::settings_sidebar().reset();
        QVERIFY(area_from_slot && sidebar_from_slot);
        QCOMPARE(w->_gauges.size(), 6);
        QStringList titles;
        for (Gauge* g : w->_gauges)
            titles << g->title;
        QCOMPARE(titles, QStringList({"CPU Temp", "CPU Usage", "RAM Usage", "GPU Temp", "GPU Fan", "GPU VRAM"}));
        QCOMPARE(w->g_cpu_t->blink_above, std::optional<double>(90));
        QCOMPARE(w->g_fan->_gradient_stops, gauge::default_gradient());
        QVERIFY(w->_thread->isRunning());
        QVERIFY(w->_sidebar->isHidden());
        QVERIFY(!w->isVisible());  // placement shows it
    }

    void readings()
    {
        auto w = make_window();
        worker_started(w.get());
        QVERIFY(!w->g_gpu_t->is_unavailable());
        w->_on_reading(SensorReading{41, 52, 250, 17, 33, 66});
        QCOMPARE(w->g_cpu_t->target(), 41.0);
        QCOMPARE(w->g_gpu_t->target(), 52.0);
        QCOMPARE(w->g_fan->target(), 100.0);
        QCOMPARE(w->g_cpu_u->target(), 17.0);
        QCOMPARE(w->g_mem->target(), 33.0);
        QCOMPARE(w->g_vram->target(), 66.0);

        w->_on_gpu_ready(true, "GPU Load");
        QCOMPARE(w->g_fan->title, QStringLiteral("GPU Load"));
        w->_on_gpu_ready(false, "GPU Fan");
        for (Gauge* g : {w->g_gpu_t, w->g_fan, w->g_vram})
            QVERIFY(g->is_unavailable());
        // Without a reader the GPU values stay unavailable.
        const double na = reading::UNAVAILABLE;
        w->_on_reading(SensorReading{1, na, na, 4, 5, na});
        for (Gauge* g : {w->g_gpu_t, w->g_fan, w->g_vram})
            QVERIFY(g->is_unavailable());
        QCOMPARE(w->g_cpu_u->target(), 4.0);
    }

    // A value the machine does not give shows the unavailable face, never
    // 0; a genuine 0 (a stopped fan, an idle GPU) shows 0; a value that
    // comes back brings its gauge back.
    void unavailable_is_not_zero()
    {
        auto w = make_window();
        worker_started(w.get());
        const double na = reading::UNAVAILABLE;
        w->_on_reading(SensorReading{na, na, na, na, na, na});
        for (Gauge* g : w->_gauges)
            QVERIFY2(g->is_unavailable(), qPrintable(g->title));
        w->_on_reading(SensorReading{0, 0, 0, 0, 0, 0});
        for (Gauge* g : w->_gauges) {
            QVERIFY2(!g->is_unavailable(), qPrintable(g->title));
            QCOMPARE(g->target(), 0.0);
        }
        w->_on_reading(SensorReading{na, 45, 0, 12, 30, 7});
        QVERIFY(w->g_cpu_t->is_unavailable());
        QVERIFY(!w->g_fan->is_unavailable());
        QCOMPARE(w->g_gpu_t->target(), 45.0);
    }

    // Only with the Pro package are readings handed on to the sidebar's
    // Sessions panel (without the GPU fan).
    void readings_reach_the_sessions_panel_data()
    {
        QTest::addColumn<bool>("pro");
        QTest::newRow("core alone") << false;
        QTest::newRow("with the Pro package") << true;
    }
    void readings_reach_the_sessions_panel()
    {
        QFETCH(bool, pro);
        fakepro::FakeProFront front;
        app::PRO = pro;
        app::PRO_FRONT = pro ? &front : nullptr;
        auto w = make_window();
        w->_sidebar->ensure_built();  // as its first opening does
        auto* session = w->_sidebar->findChild<fakepro::SessionPanel*>();
        QCOMPARE(session != nullptr, pro);
        w->_on_reading(SensorReading{41, 52, 250, 17, 33, 66});
        if (pro)
            QCOMPARE(session->readings, (std::vector<std::vector<double>>{{41, 52, 17, 33, 66}}));
        w.reset();
        app::PRO = false;
        app::PRO_FRONT = nullptr;
        QCOMPARE(front.log->events, pro ? QStringList({"worker created", "stopped", "destroyed"}) : QStringList());
    }

    void live_readings_arrive()
    {
        _cfg->set("gpu_backend", "auto");  // no NVML on this host: no GPU reader
        auto w = make_window();
        QTRY_VERIFY(w->g_gpu_t->is_unavailable());
        QTRY_VERIFY(reading_arrived(w.get()));
    }

    void sidebar_width_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("sidebar");
        QTest::newRow("500") << 500 << 320;
        QTest::newRow("641") << 641 << 320;
        QTest::newRow("1920") << 1920 << 960;
    }
    void sidebar_width()
    {
        QFETCH(int, width);
        QFETCH(int, sidebar);
        auto w = make_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        w->resize(width, 400);
        QCOMPARE(w->_sidebar_width(), sidebar);
        w->_open_settings();
        QTRY_COMPARE(w->_anim->state(), QAbstractAnimation::Stopped);
        QCOMPARE(w->_sidebar->geometry(), QRect(width - sidebar, 0, sidebar, 400));
        w->resize(width + 100, 500);
        QCOMPARE(w->_sidebar->geometry(), QRect(width + 100 - w->_sidebar_width(), 0, w->_sidebar_width(), 500));
        QCOMPARE(w->_close_btn->pos(), QPoint(width + 100 - 44, 8));
        QCOMPARE(w->_gear_btn->pos(), QPoint(width + 100 - 84, 8));
    }

    // The keyboard, keys delivered as the window system delivers them:
    // Ctrl+, opens and closes the panel, and gives it the focus, so that Tab
    // reaches its first control (the Monitor list), outlined; Escape closes
    // it and takes the focus out of it.
    void sidebar_shortcuts()
    {
        auto w = make_window();
        w->resize(1000, 600);
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get(), testenv::HANG_MS));
        QVERIFY(window_input::key(w.get(), Qt::Key_Escape));  // closed: nothing
        QVERIFY(!w->_sidebar_open);
        const auto ctrl_comma = [&w] { return window_input::key(w.get(), Qt::Key_Comma, Qt::ControlModifier, ","); };
        QVERIFY(ctrl_comma());
        QVERIFY(w->_sidebar_open);
        QVERIFY(ctrl_comma());
        QVERIFY(!w->_sidebar_open);
        QVERIFY(ctrl_comma());
        QVERIFY(w->_sidebar_open);
        QVERIFY(w->_sidebar->hasFocus());
        QVERIFY(window_input::tab(w.get()));
        auto* monitor = w->_sidebar->findChild<QComboBox*>();
        QVERIFY(monitor);
        QCOMPARE(QApplication::focusWidget(), monitor);
        QCOMPARE(focus_ring::target(w.get()), monitor);
        QVERIFY(window_input::key(w.get(), Qt::Key_Escape));
        QVERIFY(!w->_sidebar_open);
        QVERIFY(!w->_sidebar->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(focus_ring::target(w.get()), nullptr);
    }

    void sidebar_toggle()
    {
        auto w = make_window();
        w->resize(1000, 600);
        w->_close_settings();  // Escape while closed: nothing
        QCOMPARE(w->_anim->state(), QAbstractAnimation::Stopped);
        QVERIFY(w->_sidebar->isHidden());

        w->toggle_settings();
        QVERIFY(w->_sidebar_open);
        QVERIFY(w->_sidebar->isVisible() || !w->isVisible());
        w->_anim->pause();  // halfway through the slide, whatever the machine's load
        w->_anim->setCurrentTime(80);
        const QRect mid = w->_sidebar->geometry();
        QVERIFY(mid.width() > 0 && mid.width() < 500);
        w->toggle_settings();  // reverses from where it is
        QVERIFY(!w->_sidebar_open);
        QCOMPARE(w->_anim->startValue().toRect(), mid);
        QCOMPARE(w->_anim->endValue().toRect(), QRect(1000, 0, 0, 600));
        QTRY_COMPARE(w->_anim->state(), QAbstractAnimation::Stopped);
        QVERIFY(w->_sidebar->isHidden());
        QCOMPARE(w->_sidebar->geometry(), QRect(1000, 0, 0, 600));

        // The buttons stay above the open panel.
        w->_open_settings();
        const QObjectList& kids = w->children();
        QVERIFY(kids.indexOf(static_cast<QObject*>(w->_close_btn)) > kids.indexOf(static_cast<QObject*>(w->_sidebar)));
        QVERIFY(kids.indexOf(static_cast<QObject*>(w->_gear_btn)) > kids.indexOf(static_cast<QObject*>(w->_sidebar)));
    }

    void config_changes_reach_the_worker()
    {
        auto w = make_window();
        SensorWorker* worker = w->_worker;
        QTRY_VERIFY(reading_arrived(w.get()));  // the first reading has filled the windows
        _cfg->set("smooth_n", 2);
        _cfg->set("poll_ms", 2500);
        _cfg->set("cpu_temp_source", "k10temp/Tctl");
        int capacity = 0, intervals_2500 = 0;
        size_t cpu_t_samples = 99, cpu_u_samples = 0;
        on_worker(worker, [&] {
            capacity = worker->cpu_t_buf().capacity();
            cpu_t_samples = worker->cpu_t_buf().values().size();
            cpu_u_samples = worker->cpu_u_buf().values().size();
            for (QTimer* t : worker->findChildren<QTimer*>())
                intervals_2500 += t->interval() == 2500;
        });
        QCOMPARE(capacity, 2);
        QCOMPARE(intervals_2500, 1);
        QCOMPARE(cpu_t_samples, size_t(0));
        QVERIFY(cpu_u_samples > 0);
    }

    void colour_change_repaints()
    {
        auto w = make_window();
        w->resize(900, 600);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        QTest::qWait(50);
        struct Counter : QObject {
            QSet<QObject*> painted;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    painted.insert(o);
                return false;
            }
        } counter;
        for (Gauge* g : w->_gauges)
            g->installEventFilter(&counter);
        w->_gauge_area->installEventFilter(&counter);
        _cfg->set("bg_color", "#101010");
        QTRY_VERIFY(counter.painted.size() == 7);
        const QImage shot = w->grab().toImage();
        QCOMPARE(QColor(shot.pixel(450, 300)).name(), QStringLiteral("#101010"));  // between the gauges
    }

    void quit_dialog_paths()
    {
        // With a tray and minimise-to-tray on, which must not hold the quit back.
        tray::available = [] { return true; };
        auto w = make_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        // Writes the changes of init() now and stops their debounced save, so
        // that no save can come due while the Cancel dialog runs its loop.
        _cfg->save_now();
        QFile::remove(_cfg->path());
        // Cancelled: nothing changes.
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<QuitDialog*>(QApplication::activeModalWidget()))
                d->cancel_button()->click();
        });
        w->_confirm_quit();
        QVERIFY(w->_thread->isRunning());
        QVERIFY(!QFile::exists(_cfg->path()));

        // Accepted: settings written, worker stopped and joined, loop ended.
        QTimer::singleShot(testenv::HANG_MS, [] { QCoreApplication::exit(7); });  // guard
        QTimer::singleShot(10, w.get(), [&] {
            QTimer::singleShot(0, [] {
                if (auto* d = qobject_cast<QuitDialog*>(QApplication::activeModalWidget()))
                    d->quit_button()->click();
            });
            w->_confirm_quit();
        });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(QFile::exists(_cfg->path()));
        QVERIFY(w->_thread->isFinished());
        QVERIFY(!w->_worker);  // deleted on its thread at the end
    }

    void close_without_tray_ends_the_program()
    {
        auto w = make_window();
        w->show();
        QFile::remove(_cfg->path());
        QTimer::singleShot(testenv::HANG_MS, [] { QCoreApplication::exit(7); });  // guard
        QTimer::singleShot(10, w.get(), [&] { w->close(); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(QFile::exists(_cfg->path()));
        QVERIFY(w->_thread->isFinished());
        QVERIFY(!w->isVisible());
    }

    void close_with_tray_hides()
    {
        tray::available = [] { return true; };
        auto w = make_window();
        QVERIFY(w->_tray->tray);
        w->show();
        QVERIFY(!w->close());
        QVERIFY(w->isHidden());
        QVERIFY(w->_thread->isRunning());  // sampling goes on
        QVERIFY(w->_tray->user_hidden());
        QCOMPARE(w->_tray->show_action()->text(), QStringLiteral("Show"));
        emit w->_tray->tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w->isVisible());
        QCOMPARE(w->_tray->show_action()->text(), QStringLiteral("Hide"));

        // With minimise-to-tray off the close ends the program.
        _cfg->set("tray_minimize_to_tray", false);
        QTimer::singleShot(testenv::HANG_MS, [] { QCoreApplication::exit(7); });
        QTimer::singleShot(10, w.get(), [&] { w->close(); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(w->_thread->isFinished());
    }

    void destruction_joins_the_thread()
    {
        auto w = make_window();
        QPointer<QThread> thread = w->_thread;
        QTRY_VERIFY(reading_arrived(w.get()));  // sampling under way
        w.reset();          // Qt aborts if a running QThread is destroyed
        QVERIFY(!thread);
    }

    // --- placement -------------------------------------------------------

    void placement_on_the_configured_screen()
    {
        QScreen* b = screen_named("PANEL-B");
        QVERIFY(b);
        _cfg->set("screen_uuid", screens::screen_uuid(b));
        auto w = make_window();
        w->place_on_screen();
        QVERIFY(w->isVisible());
        QVERIFY(!w->isFullScreen());  // normal at first
        QTRY_VERIFY(w->isFullScreen());
        QCOMPARE(w->windowHandle()->screen(), b);
        QCOMPARE(w->geometry(), b->geometry());

        // A monitor chosen in the settings: leave full screen, move, full screen again.
        QScreen* a = screen_named("PANEL-A");
        _cfg->set("screen_uuid", screens::screen_uuid(a));
        QVERIFY(!w->isFullScreen());
        QCOMPARE(w->geometry(), a->geometry());
        QTRY_VERIFY(w->isFullScreen());
        QCOMPARE(w->windowHandle()->screen(), a);
    }

    // The first frame at full size already shows the start's first reading,
    // every gauge at rest on its value: not empty gauges filled in a moment
    // later, nor a sweep up from the bottom of the scale.
    void first_full_size_frame_shows_the_first_reading()
    {
        auto w = make_window();
        w->_start_values_wait_ms = testenv::HANG_MS;  // what is tested is the wait, not its bound
        connect(w->_worker.data(), &SensorWorker::reading, w.get(), [&w] { ++w->readings_seen; }, Qt::QueuedConnection);
        w->place_on_screen();
        QTRY_VERIFY_WITH_TIMEOUT(w->at_full_screen, testenv::HANG_MS);
        const CountingWindow::Snapshot& s = *w->at_full_screen;
        QVERIFY(s.readings >= 1);
        QCOMPARE(s.gauges.size(), size_t(6));
        for (const CountingWindow::GaugeState& g : s.gauges) {
            if (g.unavailable)
                continue;
            QVERIFY2(g.shown == g.target,
                     qPrintable(QStringLiteral("%1 shows %2 of %3").arg(g.title).arg(g.shown).arg(g.target)));
        }
        QVERIFY(!s.gauges[0].unavailable && s.gauges[0].target > 0);  // the host's CPU temperature
    }

    void unknown_identity_uses_the_index()
    {
        _cfg->set("screen_uuid", "zandrel-00000000-0000-5000-8000-000000000000");
        _cfg->set("screen_index", 1);
        auto w = make_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        w->_move_to_screen_by_uuid(_cfg->get("screen_uuid").to_text());
        QCOMPARE(w->windowHandle()->screen(), screen_named("PANEL-B"));
        w->_move_to_screen(7);  // clamped to the last screen
        QCOMPARE(w->windowHandle()->screen(), QGuiApplication::screens().last());
    }

    // A second move while the window is still leaving full screen for the
    // first: the second target is the one applied, also after the first
    // move's fallback time.
    void two_moves_while_leaving_full_screen()
    {
        auto w = make_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        QScreen* a = screen_named("PANEL-A");
        QScreen* b = screen_named("PANEL-B");
        w->_move_to_screen(0);
        QTRY_VERIFY(w->isFullScreen());
        QCOMPARE(w->windowHandle()->screen(), a);

        w->hold_state_changes = true;
        w->_move_to_screen(0);  // leaves full screen, waits to move
        QVERIFY(w->_pending_target_geo);
        w->_move_to_screen(1);  // before the first was applied
        w->hold_state_changes = false;
        QTRY_VERIFY(w->isFullScreen());
        QTest::qWait(450);  // past the first move's 400 ms fallback
        QCOMPARE(w->windowHandle()->screen(), b);
        QCOMPARE(w->geometry(), b->geometry());
        QVERIFY(w->isFullScreen());
    }

    void choice_during_settle_waits()
    {
        auto w = make_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        w->_move_to_screen(0);
        QTRY_VERIFY(w->isFullScreen());
        const int before = w->placements;
        emit qApp->screenAdded(screen_named("PANEL-B"));  // as a hot-plug would
        _cfg->set("default_screen_uuid", screens::screen_uuid(screen_named("PANEL-B")));
        _cfg->set("screen_uuid", screens::screen_uuid(screen_named("PANEL-B")));
        QVERIFY(!w->_pending_target_geo);  // no immediate move
        QCOMPARE(w->windowHandle()->screen(), screen_named("PANEL-A"));
        QTRY_COMPARE(w->placements, before + 1);  // the settle places it
        QTRY_COMPARE(w->windowHandle()->screen(), screen_named("PANEL-B"));
    }

    void replug_within_settle_time_places_once()
    {
        tray::available = [] { return true; };
        auto w = make_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        emit w->_tray->tray->activated(QSystemTrayIcon::Trigger);  // hidden into the tray
        QVERIFY(w->isHidden());
        const int gen = w->_move_generation;
        // The panel comes back while the settle time of its leaving runs
        // (the time itself is the timer's interval, whatever the machine's
        // speed): one placement, after the second change.
        QCOMPARE(w->_screens_settle_timer->interval(), 750);
        QVERIFY(w->_screens_settle_timer->isSingleShot());
        emit qApp->screenRemoved(screen_named("PANEL-B"));
        QVERIFY(w->_screens_settle_timer->isActive());
        emit qApp->screenAdded(screen_named("PANEL-B"));
        QTRY_COMPARE(w->placements, 1);
        QTRY_VERIFY(!w->_screens_settle_timer->isActive());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(w->placements, 1);
        QCOMPARE(w->_move_generation, gen + 1);
        QVERIFY(w->isVisible());  // the placement shows it again
        QCOMPARE(w->_tray->show_action()->text(), QStringLiteral("Show"));
    }

    void panel_unplugged_and_back()
    {
        QScreen* b = screen_named("PANEL-B");
        const QString panel = screens::screen_uuid(b);
        _cfg->set("screen_uuid", panel);
        _cfg->set("default_screen_uuid", panel);
        _cfg->set("screen_index", 1);
        auto w = make_window();
        w->place_on_screen();
        QTRY_VERIFY(w->isFullScreen() && w->windowHandle()->screen() == b);

        offscreen::set_screens({TWO_SCREENS[0]});
        QCOMPARE(QGuiApplication::screens().size(), 1);
        QTRY_COMPARE(w->placements, 2);  // one settle, one placement
        QTRY_VERIFY(w->isFullScreen() && w->geometry() == QRect(0, 0, 800, 600));
        QCOMPARE(w->windowHandle()->screen(), screen_named("PANEL-A"));

        offscreen::set_screens(TWO_SCREENS);
        QTRY_COMPARE(w->placements, 3);
        QTRY_VERIFY(w->isFullScreen() && w->geometry() == QRect(800, 0, 1024, 768));
        QCOMPARE(w->windowHandle()->screen(), screen_named("PANEL-B"));
        QCOMPARE(_cfg->get("screen_uuid").to_text(), panel);
    }

    void target_vanishes_before_the_move()
    {
        auto w = make_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        w->_pending_target_screen = screen_named("PANEL-B");
        w->_pending_target_geo = QRect(800, 0, 1024, 768);
        offscreen::set_screens({TWO_SCREENS[0]});
        w->_apply_pending_move();  // dropped, no crash
        QVERIFY(!w->_pending_target_geo);
        QVERIFY(w->windowHandle()->screen() == screen_named("PANEL-A"));
        offscreen::set_screens(TWO_SCREENS);
    }

    void move_waits_for_the_native_window()
    {
        auto w = make_window();
        QVERIFY(!w->testAttribute(Qt::WA_WState_Created));
        w->_move_to_screen(1);
        QTest::qWait(120);
        QVERIFY(w->_pending_target_geo);  // still waiting, retried every 50 ms
        w->show();
        QTRY_VERIFY(!w->_pending_target_geo);
        QCOMPARE(w->windowHandle()->screen(), screen_named("PANEL-B"));
        QTRY_VERIFY(w->isFullScreen());
    }

    // The taskbar and pager hint: wmctrl gets the window's id in lower-case
    // hexadecimal. The window does not wait for the tool (a busy window
    // manager answers late); a failing or missing tool is ignored.
    void wmctrl_hint()
    {
        const QString log = testenv::root() + "/wmctrl.args";
        const QString release = testenv::root() + "/wmctrl.release";
        testenv::fake_tool("wmctrl", QStringLiteral("echo $$ > '%1.pid'\nprintf '%s\\n' \"$@\" > '%1'\n"
                                                    "while [ ! -e '%2' ]; do sleep 0.05; done\nexit 1")
                                         .arg(log, release));
        auto w = make_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), testenv::HANG_MS));
        w->_apply_skip_taskbar_pager();
        QTRY_VERIFY_WITH_TIMEOUT(!testenv::read_file(log).isEmpty(), testenv::HANG_MS);
        const pid_t tool = testenv::read_file(log + ".pid").trimmed().toInt();
        QVERIFY(tool > 0);
        QCOMPARE(::kill(tool, 0), 0);  // still running, the call long returned
        QVERIFY(testenv::write_file(release, ""));
        const QString id = QStringLiteral("0x") + QString::number(quint64(w->winId()), 16);
        QCOMPARE(QString::fromUtf8(testenv::read_file(log)).split('\n', Qt::SkipEmptyParts),
                 QStringList({"-i", "-r", id, "-b", "add,skip_taskbar,skip_pager"}));
        QTRY_VERIFY_WITH_TIMEOUT(::kill(tool, 0) == -1, testenv::HANG_MS);  // ended and collected
        testenv::clear_fake_tools();
        w->_apply_skip_taskbar_pager();  // a missing tool too
    }
};

int main(int argc, char** argv)
{
    testenv::prepare();
    // Two monitors on the offscreen platform.
    const QString conf = testenv::root() + QStringLiteral("/../screens.json");
    testenv::write_file(conf, QJsonDocument(offscreen::configuration(TWO_SCREENS)).toJson());
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + conf).toLocal8Bit());
    QApplication app(argc, argv);
    int rc = 0;
    {
        TestApp t;
        rc |= QTest::qExec(&t, argc, argv);
    }
    {
        TestMainWindow t;
        rc |= QTest::qExec(&t, argc, argv);
    }
    return rc;
}
#include "tst_app.moc"
