/*
 * Puts an icon in the system tray whose menu and plain click hide and show one window, or shows a
 * notice where no tray exists. The constructor builds everything, or returns early and leaves the
 * icon, menu and actions null. A click and the first menu entry both end in _toggle(), which flips
 * _user_hidden, acts on the window and then refreshes the label from that flag. The icon belongs
 * to the window but the menu to the controller, so the destructor has to part them.
 */
#include "zandrel/tray.h"

#include "zandrel/config.h"
#include "zandrel/end_request.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tray {

std::function<bool()> available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

void reset_available()
{
    available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

}  // namespace tray

TrayController::TrayController(TrayWindow window_, const QIcon& icon, Config& config, std::function<void()> on_quit,
                               std::function<void()> on_about)
    : window(std::move(window_)), _config(config), _on_quit(std::move(on_quit)), _on_about(std::move(on_about))
{
    // Calling an empty std::function throws, so quitting the application stands in when no
    // callback is given.
    if (!_on_quit)
        _on_quit = [] { QCoreApplication::quit(); };

    if (!tray::available()) {
        if (!_config.get(QStringLiteral("tray_warning_shown")).to_bool()) {
            // Blocks in the dialog's own event loop until the notice is closed, so the flag below
            // is set only after it has been on screen.
            _show_no_tray_warning();
            // Not when SIGTERM or SIGINT ended the notice's loop: it shows
            // again at the next start.
            if (!end_request::asked())
                _config.set(QStringLiteral("tray_warning_shown"), true);
        }
        return;
    }

    tray = new QSystemTrayIcon(icon, window.widget);
    _tray_guard = tray;
    tray->setToolTip(QStringLiteral("Zandrel"));
    _menu = std::make_unique<QMenu>();
    // The label starts as Hide because _user_hidden starts false.
    _show_action = _menu->addAction(QStringLiteral("Hide"));
    QObject::connect(_show_action, &QAction::triggered, tray, [this] { _toggle(); });
    _menu->addSeparator();
    if (_on_about) {
        QAction* about = _menu->addAction(QStringLiteral("About"));
        QObject::connect(about, &QAction::triggered, tray, [this] { _on_about(); });
    }
    _quit_action = _menu->addAction(QStringLiteral("Quit"));
    QObject::connect(_quit_action, &QAction::triggered, tray, [this] { _on_quit(); });
    // setContextMenu() does not take ownership, so _menu has to keep the menu alive while the icon
    // uses it.
    tray->setContextMenu(_menu.get());
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [this](QSystemTrayIcon::ActivationReason r) { _on_activate(r); });
    tray->show();
}

TrayController::~TrayController()
{
    // The menu is destroyed with _menu right after this body, so an icon that is still there must
    // let go of it first. If the window has already deleted the icon, the QPointer is null, while
    // the raw pointer `tray` would dangle.
    if (_tray_guard)
        _tray_guard->setContextMenu(nullptr);
}

void TrayController::update_menu_label()
{
    if (!tray || !_show_action)
        return;
    _show_action->setText(_user_hidden ? QStringLiteral("Show") : QStringLiteral("Hide"));
}

void TrayController::_toggle()
{
    if (_user_hidden) {
        _user_hidden = false;
        _raise();
    } else {
        _user_hidden = true;
        window.widget->hide();
    }
    update_menu_label();
}

void TrayController::_raise()
{
    if (QGuiApplication::screens().isEmpty())
        return;
    window.show_on_screen();
    window.widget->raise();
    window.widget->activateWindow();
}

void TrayController::_on_activate(QSystemTrayIcon::ActivationReason reason)
{
    // Trigger is the plain click; other reasons, such as a double click or a request for the
    // context menu, leave the window as it is.
    if (reason == QSystemTrayIcon::Trigger)
        _toggle();
}

void TrayController::_show_no_tray_warning()
{
    QDialog dlg;
    dlg.setWindowTitle(QStringLiteral("Zandrel"));
    dlg.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    dlg.setStyleSheet(QStringLiteral("background: #1a1630; color: #ccc; font-family: Inter;"));
    auto* lay = new QVBoxLayout(&dlg);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(12);
    auto* label = new QLabel(QStringLiteral("System tray not detected. Window will stay in the taskbar.\n\n"
                                            "On GNOME, install the AppIndicator extension to enable tray mode.\n"
                                            "KDE Plasma, XFCE, and Sway/Hyprland require no extra setup."),
                             &dlg);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #ccc; font-size: 12px;"));
    lay->addWidget(label);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dlg);
    ok->setStyleSheet(QStringLiteral(
        "QPushButton { background: #6457d4; border: none; border-radius: 4px; padding: 6px 18px;"
        " color: #fff; font-weight: bold; }"
        " QPushButton:hover { background: #9080ff; }"));
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    lay->addWidget(ok, 0, Qt::AlignRight);
    dlg.exec();
}
