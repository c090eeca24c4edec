#pragma once
// What the Pro window starts besides the dashboard: the update check (at
// start and every 24 hours, off the GUI thread) with the tray's
// security-update marker, the burn-in scheduler, the freeze watchdog,
// SIGTERM and SIGINT, the autostart and Pro desktop-entry sync, the refresh
// of automatic frame-rate capture (off the GUI thread), and the three
// one-time notices.
//
// The window builds the services once its sidebar and tray exist and keeps
// them for its life; they reach the window only as the parent of what they
// show and the sidebar only through DashboardSidebar.
#include "zandrel/background.h"
#include "zandrel_pro/updater.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BurninScheduler;
class Config;
class DashboardSidebar;
class FreezeWatchdog;
class QTimer;
class QWidget;
class TrayController;

namespace pro_services {

inline constexpr int UPDATE_RECHECK_MS = 86'400'000;  // 24 h
inline constexpr int FIRST_RUN_NOTICE_MS = 500;
inline constexpr int SAFETY_NOTICE_MS = 1200;
inline constexpr int NO_BROWSER_NOTICE_MS = 1900;

inline const QString TRAY_TOOL_TIP = QStringLiteral("Zandrel");
inline const QString SECURITY_MARK = QStringLiteral(" - security update available");

// "Zandrel", followed by " - security update available" for a "security"
// verdict.
QString tray_tool_tip(const updater::UpdateInfo& info);

// The engines the services call. The defaults are the real ones; tests
// replace members and put them back with reset_hooks(). The services copy
// what they need when they start a job, so a later change does not reach a
// running job.
struct Hooks {
    // One update check; runs off the GUI thread.
    std::function<updater::UpdateInfo()> check_update;
    // The one-time notices, each given the window as the dialogs' parent.
    std::function<void(QWidget*)> first_run_notice;
    std::function<void(QWidget*)> safety_notice;
    std::function<void(QWidget*)> no_browser_notice;
    // Brings automatic frame-rate capture in line with the shipped
    // package; runs off the GUI thread.
    std::function<void()> refresh_auto_fps;
};
Hooks& hooks();
void reset_hooks();

}  // namespace pro_services

class ProWindowServices : public QObject {
    Q_OBJECT
public:
    // `window` parents the scheduler, the watchdog's timer and the notices;
    // `sidebar` (may be none) shows the update verdicts and drives burn-in;
    // `tray` (may be none, or without an icon) carries the marker.
    ProWindowServices(QWidget* window, Config& config, DashboardSidebar* sidebar, TrayController* tray);
    // Joins the running jobs within their bound.
    ~ProWindowServices() override;

    // Burn-in, the freeze watchdog, the Burn-in tab's wiring (once the
    // sidebar has built the tab), signals, desktop sync, the capture refresh
    // and the timed notices, in that order (the window starts the update
    // check before them).
    void _start_services();
    // One update check now, off the GUI thread, and the next in 24 h
    // whatever the setting says.
    void _start_update_check();
    // The latest verdict into the sidebar's banner and the tray.
    void _apply_update_banner();
    void _apply_tray_update_marker(const updater::UpdateInfo& info);
    // SIGTERM and SIGINT: the pending settings saved, the crash box
    // disarmed, the event loop ended with status 0.
    void _install_graceful_shutdown();
    void _on_termination_signal(int signo);

    QPointer<BurninScheduler> _burnin;
    std::unique_ptr<FreezeWatchdog> _freeze_watchdog;
    std::optional<updater::UpdateInfo> _pending_update_info;
    QTimer* _update_timer = nullptr;  // the 24 h re-check

private:
    QWidget* _window;
    Config& _config;
    DashboardSidebar* _sidebar;
    TrayController* _tray;
    BackgroundJobs _jobs{this};  // last: goes first
};
