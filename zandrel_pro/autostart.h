#pragma once
// Start at log-in through one XDG autostart entry, and the stable copy: a
// fixed per-user path that always holds the AppImage the program last ran
// from. Release files carry their version in their names and users move
// them, so the autostart entry and the Pro app-grid entry both start the
// stable copy, which every launch refreshes. The copy is a regular file (a
// hard link, or a byte copy where a hard link is impossible), so it keeps
// working after the release file is deleted.
//
// All of this exists only when the program runs from its AppImage.
// Called on the GUI thread only.
#include <QByteArray>
#include <QString>

#include <optional>

namespace autostart {

// The value of APPIMAGE (may be empty), or nothing when it is unset or the
// program does not run from its AppImage (zandrel/appimage_env.h).
std::optional<QString> appimage_path();

// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart).
QString autostart_dir();
// autostart_dir()/zandrel-pro.desktop
QString desktop_path();
// $XDG_DATA_HOME/zandrel/Zandrel-Pro.AppImage (else under ~/.local/share).
QString stable_link();
// The stable copy's path as one quoted Exec argument; nothing when APPIMAGE
// is unset or empty.
std::optional<QString> exec_value();
// The autostart entry's text for an exec value.
QByteArray desktop_contents(const QString& exec_value);

// Makes the stable copy the same file as `target` (a hard link, else a copy
// with mode and times), executable for everyone, replaced in one rename.
// On failure the old stable file stays and `error` says why.
bool refresh_link(const QString& target, QString* error = nullptr);


// The program runs from its AppImage (APPIMAGE set, maybe empty).
bool is_supported();
// The entry exists and no line turns it off.
bool is_enabled();
// Refreshes the stable copy and writes the entry; false on any failure.
bool enable();
// Removes the entry and the stable copy; false on a file error.
bool disable();
bool set_enabled(bool on);
// At every launch: when supported and enabled, enable() again.
void sync();

// The STARTUP switch of the settings: one switch for whichever of the
// program's two autostart entries exists, this Pro entry (from the
// AppImage) and the core's own (zandrel/setup.h, written at the first
// start, also outside an AppImage), so that it never says off while one of
// them starts the program.
//
// Offered when the program runs from its AppImage or the core's entry
// exists.
bool switch_offered();
// On when either entry is on.
bool switch_on();
// On: from the AppImage the Pro entry (enable()), otherwise the core's entry
// switched on. Off: the Pro entry goes (disable()) and the core's entry is
// written switched off; it stays, off, so that no later start brings it
// back. False when any of it fails.
bool set_switch(bool on);

}  // namespace autostart
