// The Pro window's background services: the update check and its tray
// marker, the Burn-in tab's wiring, the desktop files kept current, the
// timed notices. Ending by a signal is shown on the real program in
// tst_entry.
#include "support/testenv.h"

#include "launcher/dashboard_sidebar.h"
#include "launcher/hooks.h"
#include "launcher/pro_window.h"
#include "zandrel/config.h"
#include "zandrel/registry.h"
#include "zandrel/settings.h"
#include "zandrel/tray.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/burnin.h"
#include "zandrel_pro/burnin_config.h"
#include "zandrel_pro/freeze_watchdog.h"
#include "zandrel_pro/pro_setup.h"
#include "zandrel_pro/ui/burnin_settings.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSemaphore>
#include <QSystemTrayIcon>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

// What the sidebar was asked to do; outlives the window.
struct SidebarLog {
    QStringList banners;  // the verdicts' kinds, in order
    int status_refreshes = 0;
};

// A dashboard sidebar with a real Burn-in tab that writes down the update
// calls it gets.
class FakeSidebar : public SettingsSidebar, public DashboardSidebar {
public:
    FakeSidebar(Config& c, SensorWorker* w, QWidget* p, ProFront* pro, SidebarLog* log)
        : SettingsSidebar(c, w, p, pro), _log(log), _burnin(new BurninSettingsPanel(this))
    {
    }
    void _apply_panel_theme(const theme::Theme*) override {}
    void _reposition_panel_divider() override {}
    ThrottlePanel* throttle_panel() const override { return nullptr; }
    BurninSettingsPanel* burnin_panel() const override { return _burnin; }
    void _render_update_banner(const updater::UpdateInfo& info) override { _log->banners << info.kind; }
    void _refresh_update_status_label() override { ++_log->status_refreshes; }

private:
    SidebarLog* _log;
    BurninSettingsPanel* _burnin;
};

updater::UpdateInfo verdict(const QString& kind)
{
    updater::UpdateInfo info;
    info.kind = kind;
    info.latest = kind == QLatin1String("none") ? QString() : QStringLiteral("9.9.9");
    return info;
}

// An update check that answers `kind` and counts its calls.
std::function<updater::UpdateInfo()> answering(const QString& kind, std::shared_ptr<std::atomic<int>> calls)
{
    return [kind, calls] {
        ++*calls;
        return verdict(kind);
    };
}

}  // namespace

class TestProWindowServices : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _cfg;
    SidebarLog _log;

    std::unique_ptr<ProWindow> make()
    {
        registry::settings_sidebar().install([this](Config& c, SensorWorker* wk, QWidget* p, ProFront* pro) {
            return registry::build<FakeSidebar>(c, wk, p, pro, &_log);
        });
        registry::main_window().install([](Config& c, const QIcon& i) -> Zandrel* {
            return registry::build<ProWindow>(c, i, ProReaders{});
        });
        Zandrel* z = registry::main_window().create(*_cfg, QIcon());
        registry::main_window().reset();
        registry::settings_sidebar().reset();
        return std::unique_ptr<ProWindow>(static_cast<ProWindow*>(z));
    }

    // Nothing of the real engines reaches a case unless it asks for it.
    static void quiet_hooks()
    {
        pro_services::Hooks& h = pro_services::hooks();
        h.check_update = answering("none", std::make_shared<std::atomic<int>>());
        h.first_run_notice = h.safety_notice = h.no_browser_notice = nullptr;
        h.refresh_auto_fps = nullptr;
    }

private slots:
    void initTestCase() { hooks::register_pro_keys(); }
    void init()
    {
        testenv::fresh();
        testenv::use_host("ryzen-radeon");
        tray::available = [] { return false; };
        quiet_hooks();
        _log = {};
        _cfg = std::make_unique<Config>();
        _cfg->set("tray_warning_shown", true);
        _cfg->set("gpu_backend", "amdgpu");
        _cfg->set("gpu_card", "card0");
    }
    void cleanup()
    {
        _cfg.reset();
        qunsetenv("APPIMAGE");
        pro_services::reset_hooks();
        tray::reset_available();
    }

    // The check at start reaches the banner and the status line, with or
    // without a tray; with one, each verdict also sets the tool tip (the
    // security mark comes and goes).
    void verdicts_reach_banner_and_tray()
    {
        auto calls = std::make_shared<std::atomic<int>>();
        pro_services::hooks().check_update = answering("security", calls);
        auto w = make();
        QTRY_COMPARE(_log.banners, QStringList{"security"});
        QCOMPARE(_log.status_refreshes, 1);  // no tray: the status line still shows the result

        auto* icon = new QSystemTrayIcon(w.get());
        w->_tray->tray = icon;
        const std::pair<QString, QString> steps[] = {
            {"security", "Zandrel - security update available"},
            {"patch", "Zandrel"},
            {"security", "Zandrel - security update available"},
            {"none", "Zandrel"},
        };
        int n = 1;
        for (const auto& [kind, tip] : steps) {
            pro_services::hooks().check_update = answering(kind, calls);
            w->_services->_start_update_check();
            ++n;
            QTRY_COMPARE(_log.banners.size(), n);
            QCOMPARE(_log.banners.last(), kind);
            QCOMPARE(icon->toolTip(), tip);
            QCOMPARE(_log.status_refreshes, n);
        }
        QCOMPARE(calls->load(), n);
    }

    // Switched off: no check and no banner, but the 24 h re-check stays
    // armed; once the setting is on, the next tick checks.
    void switched_off_check_still_rearms()
    {
        _cfg->set("update_check_enabled", false);
        auto calls = std::make_shared<std::atomic<int>>();
        pro_services::hooks().check_update = answering("security", calls);
        auto w = make();
        QVERIFY(w->_services->_update_timer && w->_services->_update_timer->isActive());
        QVERIFY(w->_services->_update_timer->isSingleShot());
        QCOMPARE(w->_services->_update_timer->interval(), pro_services::UPDATE_RECHECK_MS);

        w->_services->_update_timer->start(30);  // the 24 h tick, sooner
        QTRY_COMPARE(w->_services->_update_timer->interval(), pro_services::UPDATE_RECHECK_MS);  // ticked, re-armed
        QVERIFY(w->_services->_update_timer->isActive());
        QTest::qWait(100);
        QCOMPARE(calls->load(), 0);
        QVERIFY(_log.banners.isEmpty());

        _cfg->set("update_check_enabled", true);
        w->_services->_update_timer->start(30);
        QTRY_COMPARE(_log.banners, QStringList{"security"});
        QCOMPARE(w->_services->_update_timer->interval(), pro_services::UPDATE_RECHECK_MS);
    }

    // A verdict that comes after the window has gone is dropped.
    void late_verdict_after_the_window_is_gone()
    {
        auto release = std::make_shared<QSemaphore>();
        auto finished = std::make_shared<QSemaphore>();
        pro_services::hooks().check_update = [release, finished] {
            release->acquire();
            struct Done {
                std::shared_ptr<QSemaphore> s;
                ~Done() { s->release(); }
            };
            // Released after the check's own return value is built; the
            // job then posts it, if its owner is still there.
            Done done{finished};
            return verdict("security");
        };
        auto w = make();
        pro_services::hooks().check_update = nullptr;  // the thread keeps its own copy
        w.reset();
        release->release();
        QVERIFY(finished->tryAcquire(1, testenv::HANG_MS));
        QTest::qWait(100);  // a queued call to the window would run here
        QVERIFY(_log.banners.isEmpty());
    }

    // The Burn-in tab drives the window's scheduler: a change reloads its
    // settings, a preview shows an overlay at once.
    void burnin_tab_drives_the_scheduler()
    {
        auto w = make();
        QVERIFY(w->_services->_burnin);
        QVERIFY(w->_services->_burnin->timer().isActive());  // enabled by default
        auto* sb = dynamic_cast<FakeSidebar*>(w->_sidebar);
        QVERIFY(sb);

        QVERIFY(!BurninConfig(false, 5.0, 3.0, "matrix").save());
        emit sb->burnin_panel()->config_changed();
        QCOMPARE(w->_services->_burnin->config(), BurninConfig(false, 5.0, 3.0, "matrix"));
        QVERIFY(!w->_services->_burnin->timer().isActive());

        QVERIFY(!w->_services->_burnin->current_overlay());
        emit sb->burnin_panel()->preview_requested();
        QPointer<QWidget> overlay = w->_services->_burnin->current_overlay();
        QVERIFY(overlay && overlay->isVisible());
        QTRY_VERIFY(overlay.isNull());
    }

    // The watchdog runs from construction; its heartbeat timer is the
    // window's.
    void freeze_watchdog_runs_with_the_window()
    {
        auto w = make();
        QVERIFY(w->_services->_freeze_watchdog);
        QCOMPARE(w->_services->_freeze_watchdog->directory(), freeze_watchdog::default_directory());
        QCOMPARE(w->_services->_freeze_watchdog->threshold_s(), 20.0);
        QVERIFY(QFileInfo::exists(freeze_watchdog::default_directory() + "/faulthandler.log"));
    }

    // From an AppImage: the Pro app-grid entry written on the first start,
    // stray entries swept on every start, an enabled autostart entry
    // rewritten for the stable copy. The desktop database's refresh after
    // them runs off the GUI thread: the window is there while the tool
    // (here one that never answers) still runs.
    void desktop_files_kept_current_data()
    {
        QTest::addColumn<bool>("entry_there");
        QTest::newRow("first start") << false;
        QTest::newRow("later start") << true;
    }
    void desktop_files_kept_current()
    {
        QFETCH(bool, entry_there);
        testenv::FakeToolsOnly tools;
        const QString tool_pid = testenv::root() + "/udd.pid";
        testenv::fake_tool("update-desktop-database",
                           QStringLiteral("echo $$ > '%1'\nexec /bin/sleep %2").arg(tool_pid).arg(2 * testenv::HANG_MS / 1000));
        const QString appimage = testenv::root() + "/Zandrel-Pro-0.6.20.AppImage";
        QVERIFY(testenv::write_file(appimage, "#!/bin/sh\n"));
        testenv::as_appimage(appimage);
        if (entry_there)
            QVERIFY(testenv::write_file(pro_setup::desktop_path(), "[Desktop Entry]\nName=Zandrel Pro\n"));
        const QString stray = pro_setup::apps_dir() + "/appimagekit-zandrel-pro.desktop";
        QVERIFY(testenv::write_file(stray, "[Desktop Entry]\nName=Zandrel Pro\nIcon=appimagekit-zandrel-pro\n"));
        QVERIFY(testenv::write_file(autostart::desktop_path(), "[Desktop Entry]\nExec=/old/place\n"));

        auto w = make();
        qunsetenv("APPIMAGE");
        QVERIFY(QFileInfo::exists(pro_setup::desktop_path()));
        QVERIFY(!QFileInfo::exists(stray));
        QVERIFY(QFileInfo(autostart::stable_link()).isFile());
        const QByteArray entry = testenv::read_file(autostart::desktop_path());
        QVERIFY2(entry.contains(autostart::stable_link().toUtf8()), entry.constData());
        QTRY_VERIFY(!testenv::read_file(tool_pid).trimmed().isEmpty());
        const pid_t tool = testenv::read_file(tool_pid).trimmed().toInt();
        QVERIFY(tool > 0 && ::kill(tool, 0) == 0);  // the window was built; the tool still runs
        ::kill(tool, SIGKILL);
    }

    // The notices come in their order, no sooner than 500, 1200 and 1900 ms
    // after construction (a timer never fires early, so these bounds hold on
    // a machine of any speed), each with the window as their parent; the
    // refresh of automatic capture runs once, off the GUI thread.
    void timed_notices_and_capture_refresh()
    {
        QElapsedTimer clock;
        QList<std::pair<QString, qint64>> seen;
        QList<QWidget*> parents;
        auto note = [&](const char* name) {
            return [&, name](QWidget* parent) {
                seen << std::make_pair(QString::fromLatin1(name), clock.elapsed());
                parents << parent;
            };
        };
        pro_services::Hooks& h = pro_services::hooks();
        h.first_run_notice = note("first run");
        h.safety_notice = note("safety");
        h.no_browser_notice = note("no browser");
        auto refreshes = std::make_shared<std::atomic<int>>();
        auto off_gui = std::make_shared<std::atomic<bool>>(false);
        QThread* gui = QThread::currentThread();
        h.refresh_auto_fps = [refreshes, off_gui, gui] {
            ++*refreshes;
            *off_gui = QThread::currentThread() != gui;
        };

        clock.start();
        auto w = make();
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen[0].first, "first run");
        QCOMPARE(seen[1].first, "safety");
        QCOMPARE(seen[2].first, "no browser");
        QVERIFY2(seen[0].second >= 500, QByteArray::number(seen[0].second));
        QVERIFY2(seen[1].second >= 1200, QByteArray::number(seen[1].second));
        QVERIFY2(seen[2].second >= 1900, QByteArray::number(seen[2].second));
        for (QWidget* p : parents)
            QCOMPARE(p, w.get());
        QCOMPARE(refreshes->load(), 1);
        QVERIFY(off_gui->load());
    }
};

ZANDREL_TEST_MAIN(TestProWindowServices)
#include "tst_pro_window_services.moc"
