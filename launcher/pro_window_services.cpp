// The Pro window's background services (declared in pro_window.h).
#include "launcher/pro_window_services.h"

#include "launcher/dashboard_sidebar.h"
#include "launcher/pro_window.h"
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
#include <QThread>
#include <QTimer>

#include <csignal>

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

WindowLink::WindowLink(ProWindow* window) : _slot(std::make_shared<WindowSlot>())
{
    _slot->window = window;
}

WindowLink::~WindowLink()
{
    const std::lock_guard hold(_slot->lock);
    _slot->window = nullptr;
}

}  // namespace pro_services

// --- update check ---------------------------------------------------------------

void ProWindow::_start_update_check()
{
    if (!_update_timer) {
        _update_timer = new QTimer(this);
        _update_timer->setSingleShot(true);
        connect(_update_timer, &QTimer::timeout, this, &ProWindow::_start_update_check);
    }
    _update_timer->start(pro_services::UPDATE_RECHECK_MS);  // whatever the setting says

    // Read here rather than on the check's thread: the same answer, and the
    // thread then needs nothing of the window but its slot.
    if (!_config.get(QStringLiteral("update_check_enabled")).to_bool())
        return;
    const std::function<updater::UpdateInfo()> check = pro_services::hooks().check_update;
    if (!check)
        return;
    // The thread holds copies only; the process does not wait for it.
    QThread* thread = QThread::create([slot = _update_link.slot(), check] {
        const updater::UpdateInfo info = check();
        const std::lock_guard hold(slot->lock);
        if (ProWindow* w = slot->window)
            QMetaObject::invokeMethod(
                w, [w, info] {
                    w->_pending_update_info = info;
                    w->_apply_update_banner();
                },
                Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("zandrel-update-check"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void ProWindow::_apply_update_banner()
{
    if (!_pending_update_info)
        return;
    const updater::UpdateInfo info = *_pending_update_info;
    if (DashboardSidebar* sb = _dashboard_sidebar())
        sb->_render_update_banner(info);
    _apply_tray_update_marker(info);
}

void ProWindow::_apply_tray_update_marker(const updater::UpdateInfo& info)
{
    if (!_tray || !_tray->tray)
        return;
    _tray->tray->setToolTip(pro_services::tray_tool_tip(info));
    if (DashboardSidebar* sb = _dashboard_sidebar())
        sb->_refresh_update_status_label();
}

// --- services started with the window ----------------------------------------------

void ProWindow::_start_services()
{
    // Burn-in protection, for the window's screen.
    _burnin = new BurninScheduler(this, &_config);

    // The freeze watchdog; its heartbeat timer is the window's child.
    _freeze_watchdog = std::make_unique<FreezeWatchdog>();
    _freeze_watchdog->start(this);

    // The Burn-in tab drives the scheduler.
    if (DashboardSidebar* sb = _dashboard_sidebar()) {
        if (BurninSettingsPanel* panel = sb->burnin_panel()) {
            connect(panel, &BurninSettingsPanel::config_changed, _burnin.data(), &BurninScheduler::reload);
            connect(panel, &BurninSettingsPanel::preview_requested, _burnin.data(), &BurninScheduler::trigger_now);
        }
    }

    _install_graceful_shutdown();

    // Desktop files; each does nothing outside an AppImage and reports
    // nothing.
    autostart::sync();
    pro_setup::install_once();
    pro_setup::sync();

    // Automatic frame-rate capture after an update of the program: may unpack
    // the shipped package, so off the GUI thread. The window joins the
    // thread (with a bound) before it goes.
    if (const std::function<void()> refresh = pro_services::hooks().refresh_auto_fps) {
        QThread* thread = QThread::create(refresh);
        thread->setObjectName(QStringLiteral("zandrel-auto-fps-refresh"));
        thread->setParent(this);
        thread->start();
    }

    // The one-time notices, over the visible dashboard, in this order.
    const pro_services::Hooks& h = pro_services::hooks();
    const std::pair<int, std::function<void(QWidget*)>> notices[] = {
        {pro_services::FIRST_RUN_NOTICE_MS, h.first_run_notice},
        {pro_services::SAFETY_NOTICE_MS, h.safety_notice},
        {pro_services::NO_BROWSER_NOTICE_MS, h.no_browser_notice},
    };
    for (const auto& [delay, show] : notices)
        if (show)
            QTimer::singleShot(delay, this, [this, show] { show(this); });
}

// --- SIGTERM and SIGINT ------------------------------------------------------------

void ProWindow::_install_graceful_shutdown()
{
    SignalPipe* pipe = SignalPipe::instance();
    if (!pipe) {
        qCWarning(lcServices) << "SIGTERM and SIGINT handlers not installed";
        return;
    }
    connect(pipe, &SignalPipe::received, this, &ProWindow::_on_termination_signal, Qt::UniqueConnection);
}

void ProWindow::_on_termination_signal(int)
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
