#pragma once
// The core's desktop integration for the current user: an app-grid entry,
// an XDG autostart entry, a 256 px icon in the user's hicolor theme and,
// when running as an AppImage, a stable symbolic link to the running image
// that both entries start. `--uninstall` removes all of it again.
//
// Runs at start-up before the fork (one thread, no Qt application): files
// are handled with plain calls, and the desktop tools run through the
// posix_spawn runner, each with a time-out. At start-up the tools that
// refresh the desktop's caches are handed back to run later, off the GUI
// thread (Options::later): the start never waits on them.
//
// The entries, the icon and the configuration directory removed on
// uninstall live under the home directory whatever the XDG variables say;
// only the stable link follows XDG_DATA_HOME.
#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace setup {

inline const QString STABLE_LINK_NAME = QStringLiteral("Zandrel.AppImage");

// Time-out of each desktop tool (update-desktop-database,
// gtk-update-icon-cache).
inline constexpr int TOOL_TIMEOUT_MS = 10000;

struct Options {
    int tool_timeout_ms = TOOL_TIMEOUT_MS;
    // Where the printed lines go: appended here when given, else written
    // to standard output.
    QByteArray* output = nullptr;
    // The lock file removed on uninstall; empty: run_lock_path().
    QString run_lock;
    // When given, install() runs no desktop tool: their argument lists are
    // appended here, for run_tools() to run later.
    QList<QStringList>* later = nullptr;
};

// $APPIMAGE when set, not empty and the program runs from its AppImage
// (zandrel/appimage_env.h), else nothing.
std::optional<QString> appimage_path();

// data_dir(): $XDG_DATA_HOME/zandrel, else ~/.local/share/zandrel
QString data_dir();
// data_dir()/Zandrel.AppImage
QString stable_link();
// ~/.local/share/applications
QString applications_dir();
// ~/.local/share/applications/zandrel.desktop: its presence marks a done setup.
QString desktop_path();
// ~/.config/autostart/zandrel.desktop
QString autostart_path();
// ~/.local/share/icons/hicolor
QString hicolor_dir();
// ~/.local/share/icons/hicolor/256x256/apps/zandrel.png
QString icon_path();
// The shipped icon (assets/icon.png of the program's data folder).
QString icon_source();
// ~/.config/zandrel
QString config_dir();
// /run/user/<uid>/zandrel.lock (under the host root, "/" outside tests).
QString run_lock_path();

// As an AppImage: the stable link as one quoted Exec argument; otherwise
// the running program's absolute path, quoted the same way (the program is
// not on PATH under any fixed name); empty when that path is unknown.
QString exec_value();
// The app-grid entry's text.
QByteArray desktop_contents(const QString& exec_value);
// The autostart entry's text. The program starts 8 s after log-in through
// bash; an exec value that is not a plain word or a quoted plain path
// (letters, digits and "/._-+") reaches bash as an argument, never as part
// of its script. Switched off (`enabled` false), the same entry says
// Hidden=true and X-GNOME-Autostart-enabled=false.
QByteArray autostart_contents(const QString& exec_value, bool enabled = true);

// The autostart entry is there, switched on or off.
bool autostart_exists();
// The autostart entry is there and on (desktop_entry::is_active()).
bool autostart_enabled();
// Writes the autostart entry on, or off: an entry switched off stays, so
// that the user's choice outlives a later install (which keeps an entry
// that is off as it is). False when it cannot be written.
bool set_autostart(bool on, QString* error = nullptr);

// Creates the data directory, removes whatever is at the link path (a
// dangling link too, without following it) and links it to `target`.
bool refresh_appimage_link(const QString& target, QString* error = nullptr);
// As an AppImage: points the stable link at $APPIMAGE, errors ignored.
void sync_appimage_link();

// Installs the items above; stops at the first failure (a missing icon, a
// link that cannot be made, a file that cannot be written, a desktop tool
// that is not available) and leaves what was done before it. An autostart
// entry the user switched off stays off. The desktop tools come last (or
// are handed back through opt.later).
bool install(const Options& opt = {}, QString* error = nullptr);
// Runs desktop tools (argument lists install() handed back), each with
// opt.tool_timeout_ms, output discarded, status ignored; false at the
// first that is not available.
bool run_tools(const QList<QStringList>& tools, const Options& opt = {}, QString* error = nullptr);
// Runs the uninstall step of the edition first (set_uninstall_step()), then
// removes the items and the configuration directory (a symbolic link there
// is removed, its target left alone). Items already gone are skipped; an
// item that cannot be removed ends the uninstall there with false.
bool uninstall(const Options& opt = {}, QString* error = nullptr);

// The edition's own part of an uninstall (its desktop files, what it set up
// for other programs), run before the core's items while the settings
// directory still holds the records of what to undo.
using UninstallStep = std::function<bool(const Options& opt, QString* error)>;
void set_uninstall_step(UninstallStep step);

// Removes the file or link at `path` without following it and prints
// "removed <path>"; a path already gone is skipped silently. False only when
// something there could not be removed.
bool remove_item(const QString& path, const Options& opt, QString* error = nullptr);

// The launch holds "--uninstall": the program uninstalls and ends, it does
// not start.
bool wants_uninstall(const QStringList& args);

// uninstall() when `args` holds "--uninstall", else install().
bool main(const QStringList& args, const Options& opt = {}, QString* error = nullptr);

}  // namespace setup
