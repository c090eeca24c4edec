#pragma once
// The Pro program's own entry in the desktop's application grid, with its
// own 256 px icon, when it runs as an AppImage. The entry starts the stable
// copy (see autostart.h), never the release file. The entry and icon are
// written once; every launch refreshes the stable copy and sweeps away the
// launcher entries that other integration tools made for this program on
// their own, with their icons.
#include <QByteArray>
#include <QString>

namespace pro_setup {

// $XDG_DATA_HOME/applications (else ~/.local/share/applications).
QString apps_dir();
// apps_dir()/zandrel-pro.desktop
QString desktop_path();
// $XDG_DATA_HOME/icons/hicolor/256x256/apps/zandrel-pro.png
QString icon_path();
// The shipped icon: <Pro data folder>/assets/zandrel-pro.png
QString icon_source();
// $XDG_DATA_HOME/icons/hicolor
QString icon_theme_root();

// The app-grid entry's text for an exec value.
QByteArray desktop_contents(const QString& exec_value);

// True when `text` holds a "Name=Zandrel Pro" line that is not a prefix of a
// longer word (the mark of a stray launcher entry for this program).
bool has_stray_name(const QString& text);

// Writes the entry and icon when the entry does not exist yet. Never fails
// outward. True when the desktop database wants refresh_database().
bool install_once();
// Refreshes the stable copy and sweeps stray entries. True when the desktop
// database wants refresh_database().
bool sync();
// Runs update-desktop-database on apps_dir() (a tool that may take its
// time: the window runs it off the GUI thread).
void refresh_database();
// Removes stray entries (and their icons); true when one was removed.
bool sweep_stray_entries();
// Removes <root>/<size>/apps/<name>.png|.svg for a plain icon name other
// than this program's or the core's own.
void remove_stray_icon(const QString& icon_name);

}  // namespace pro_setup
