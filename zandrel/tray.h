#pragma once
// The system tray icon of the main window: a menu to hide or show the
// window, About and Quit, and a plain click that hides or shows the window.
// Without a system tray there is no icon, and the user is told once per
// configuration that the window stays in the taskbar.
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class Config;
class QAction;
class QIcon;
class QMenu;
class QWidget;

namespace tray {

// Whether the desktop offers a system tray. Tests replace it to run with
// and without a tray; reset_available() restores the real question.
extern std::function<bool()> available;
void reset_available();

}  // namespace tray

// What the tray needs of the window it hides and shows: the widget itself,
// and a way to show it again on its configured monitor.
struct TrayWindow {
    QWidget* widget = nullptr;
    std::function<void()> show_on_screen;
};

class TrayController {
public:
    TrayController(TrayWindow window, const QIcon& icon, Config& config, std::function<void()> on_quit = {},
                   std::function<void()> on_about = {});
    ~TrayController();
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    // "Hide" while the window is shown, "Show" while the user has hidden it.
    void update_menu_label();
    bool user_hidden() const { return _user_hidden; }
    // The window hid itself into the tray (or came back); call
    // update_menu_label() after.
    void set_user_hidden(bool hidden) { _user_hidden = hidden; }

    // The tray icon; none without a system tray. Owned by the window.
    QSystemTrayIcon* tray = nullptr;

    // The menu and its entries (none without a tray). The Pro window puts
    // its own entry before the Quit action.
    QMenu* menu() const { return _menu.get(); }
    QAction* show_action() const { return _show_action; }
    QAction* quit_action() const { return _quit_action; }

protected:
    void _toggle();
    void _raise();
    void _on_activate(QSystemTrayIcon::ActivationReason reason);
    void _show_no_tray_warning();

    TrayWindow window;
    Config& _config;
    std::function<void()> _on_quit;
    std::function<void()> _on_about;
    std::unique_ptr<QMenu> _menu;
    QAction* _show_action = nullptr;
    QAction* _quit_action = nullptr;
    bool _user_hidden = false;

private:
    QPointer<QSystemTrayIcon> _tray_guard;
};
