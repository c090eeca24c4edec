#include "launcher/pro_window_services.h"

#include "launcher/dashboard_sidebar.h"
#include "launcher/signal_pipe.h"
#include "zandrel/config.h"
#include "zandrel/logging.h"
#include "zandrel/tray.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/burnin.h"
#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/first_run.h"
#include "zandrel_pro/freeze_watchdog.h"
#include "zandrel_pro/mangohud_setup.h"
#include "zandrel_pro/pro_setup.h"
#include "zandrel_pro/safety_ack.h"
#include "zandrel_pro/ui/burnin_settings.h"
#include "zandrel_pro/ui/link_utils.h"
#include "zandrel_pro/version.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

ZANDREL_LOG_CATEGORY(lcServices, "zandrel.pro.services")

pro_services::Hooks default_hooks()
{
    pro_services::Hooks h;
    h.check_update = [] {
        return updater::check_for_update(QString::fromLatin1(version::PRO_VERSION), version::APP_MAJOR_VERSION);
    };
    h.first_run_notice = [](QWidget* parent) { pro_first_run::check_and_maybe_show(parent); };
    h.safety_notice = [](QWidget* parent) { safety_ack::check_and_maybe_show(parent); };
    h.no_browser_notice = [](QWidget* parent) { link_utils::check_and_maybe_show_no_browser_notice(parent); };
    h.refresh_auto_fps = [] { mangohud_setup::refresh_auto_fps(); };
    return h;
}

}  // namespace

namespace pro_services {

QString tray_tool_tip(const updater::UpdateInfo& info)
{
    return info.kind == QLatin1String("security") ? TRAY_TOOL_TIP + SECURITY_MARK : TRAY_TOOL_TIP;
}

Hooks& hooks()
{
    static Hooks h = default_hooks();
    return h;
}

void reset_hooks()
{
    hooks() = default_hooks();
}

}  // namespace pro_services

ProWindowServices::ProWindowServices(QWidget* window, Config& config, DashboardSidebar* sidebar,
                                     TrayController* tray)
    : QObject(window), _window(window), _config(config), _sidebar(sidebar), _tray(tray)
{
}

ProWindowServices::~ProWindowServices() = default;

// --- update check ---------------------------------------------------------------

void ProWindowServices::_start_update_check()
{
    if (!_update_timer) {
        _update_timer = new QTimer(this);
        _update_timer->setSingleShot(true);
        connect(_update_timer, &QTimer::timeout, this, &ProWindowServices::_start_update_check);
    }
    _update_timer->start(pro_services::UPDATE_RECHECK_MS);  // whatever the setting says

    // Read here rather than off the GUI thread: the same answer, and the
    // job then needs nothing but its copy of the check.
    if (!_config.get(QStringLiteral("update_check_enabled")).to_bool())
        return;
    std::function<updater::UpdateInfo()> check = pro_services::hooks().check_update;
    if (!check)
        return;
    _jobs.run<updater::UpdateInfo>(QStringLiteral("zandrel-update-check"), std::move(check),
                                   [this](updater::UpdateInfo info) {
                                       _pending_update_info = std::move(info);
                                       _apply_update_banner();
                                   });
}

void ProWindowServices::_apply_update_banner()
{
    if (!_pending_update_info)
        return;
    const updater::UpdateInfo info = *_pending_update_info;
    if (_sidebar) {
        _sidebar->_render_update_banner(info);
        // The check stored its result: the status line shows it, tray or not.
        _sidebar->_refresh_update_status_label();
    }
    _apply_tray_update_marker(info);
}

void ProWindowServices::_apply_tray_update_marker(const updater::UpdateInfo& info)
{
    if (!_tray || !_tray->tray)
        return;
    _tray->tray->setToolTip(pro_services::tray_tool_tip(info));
}

// --- services started with the window ----------------------------------------------

void ProWindowServices::_start_services()
{
    // Burn-in protection, for the window's screen.
    _burnin = new BurninScheduler(_window, &_config);

    // The freeze watchdog; its heartbeat timer is the window's child.
    _freeze_watchdog = std::make_unique<FreezeWatchdog>();
    _freeze_watchdog->start(_window);

    // The Burn-in tab drives the scheduler, once the sidebar has built it.
    if (_sidebar)
        _sidebar->when_built(this, [this] {
            if (BurninSettingsPanel* panel = _sidebar->burnin_panel(); panel && _burnin) {
                connect(panel, &BurninSettingsPanel::config_changed, _burnin.data(), &BurninScheduler::reload);
                connect(panel, &BurninSettingsPanel::preview_requested, _burnin.data(), &BurninScheduler::trigger_now);
            }
        });

    _install_graceful_shutdown();

    // Desktop files; each does nothing outside an AppImage and reports
    // nothing. The desktop database's refresh after them runs off the GUI
    // thread (its tool can take its time).
    autostart::sync();
    const bool installed = pro_setup::install_once();
    if (pro_setup::sync() || installed)
        _jobs.run(QStringLiteral("zandrel-desktop-refresh"), [] { pro_setup::refresh_database(); });

    // Automatic frame-rate capture after an update of the program: may unpack
    // the shipped package, so off the GUI thread.
    if (std::function<void()> refresh = pro_services::hooks().refresh_auto_fps)
        _jobs.run(QStringLiteral("zandrel-auto-fps-refresh"), std::move(refresh));

    // The one-time notices, over the visible dashboard, in this order.
    const pro_services::Hooks& h = pro_services::hooks();
    const std::pair<int, std::function<void(QWidget*)>> notices[] = {
        {pro_services::FIRST_RUN_NOTICE_MS, h.first_run_notice},
        {pro_services::SAFETY_NOTICE_MS, h.safety_notice},
        {pro_services::NO_BROWSER_NOTICE_MS, h.no_browser_notice},
    };
    for (const auto& [delay, show] : notices)
        if (show)
            QTimer::singleShot(delay, this, [this, show = show] { show(_window); });  // clang 14 cannot capture a binding
}

// --- SIGTERM and SIGINT ------------------------------------------------------------

void ProWindowServices::_install_graceful_shutdown()
{
    SignalPipe* pipe = SignalPipe::instance();
    if (!pipe) {
        qCWarning(lcServices) << "SIGTERM and SIGINT handlers not installed";
        return;
    }
    connect(pipe, &SignalPipe::received, this, &ProWindowServices::_on_termination_signal, Qt::UniqueConnection);
}

void ProWindowServices::_on_termination_signal(int)
{
    // A change still waiting for its debounced save is written now; the
    // threads are joined as the window goes, and the exit hooks (session
    // stored, crash box disarmed) run after the loop.
    _config.save_now();
    CrashBlackBox::instance().disarm();
    // Ends every loop at once, a modal dialog's too, without another round
    // of close events (which a tray could turn into hiding the window).
    QCoreApplication::exit(0);
}
