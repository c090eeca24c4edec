#pragma once
// What the Pro window starts besides the dashboard: the update check (at
// start and every 24 hours, on a short-lived thread of its own), the tray's
// security-update marker, the burn-in scheduler, the freeze watchdog,
// SIGTERM and SIGINT, the autostart and Pro desktop-entry sync, the refresh
// of automatic frame-rate capture, and the three one-time notices. The
// ProWindow methods themselves are in pro_window_services.cpp; this header
// holds what they share with tests.
#include "zandrel_pro/updater.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class ProWindow;
class QWidget;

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
// replace members and put them back with reset_hooks(). A window copies
// what it needs when it starts a service, so a later change does not reach
// a running service.
struct Hooks {
    // One update check; runs on the check's own thread.
    std::function<updater::UpdateInfo()> check_update;
    // The one-time notices, each given the window as the dialogs' parent.
    std::function<void(QWidget*)> first_run_notice;
    std::function<void(QWidget*)> safety_notice;
    std::function<void(QWidget*)> no_browser_notice;
    // Brings automatic frame-rate capture in line with the shipped
    // package; runs on a thread of its own.
    std::function<void()> refresh_auto_fps;
};
Hooks& hooks();
void reset_hooks();

// The window as a background thread may reach it: the window sets it when
// built and clears it, under the lock, as it goes. A thread that finds it
// set while holding the lock may post a queued call to it.
struct WindowSlot {
    std::mutex lock;
    ProWindow* window = nullptr;
};

// Held by the window; its destructor clears the slot.
class WindowLink {
public:
    explicit WindowLink(ProWindow* window);
    ~WindowLink();
    WindowLink(const WindowLink&) = delete;
    WindowLink& operator=(const WindowLink&) = delete;
    const std::shared_ptr<WindowSlot>& slot() const { return _slot; }

private:
    std::shared_ptr<WindowSlot> _slot;
};

}  // namespace pro_services
