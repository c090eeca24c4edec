#pragma once
// Whether this process runs from its AppImage. The AppImage runtime mounts
// the image, sets APPDIR to the mount and APPIMAGE to the image file, and
// starts the program inside the mount. Both variables are inherited by
// every program started from there, a shell for one, and whatever that
// shell starts next would take them as its own: the relaunch would run
// another file, the stable copy and the desktop entries would point at it.
// So they count only while the running executable lies under APPDIR.
//
// Plain calls: usable before the Qt application exists.
#include <QString>

#include <optional>

namespace appimage_env {

// $APPDIR when it is set, not empty, and the running executable lies
// below it; else nothing.
std::optional<QString> appdir();

// $APPIMAGE as set (it may be empty) when appdir() holds; nothing when the
// variable is unset or the program does not run from its AppImage.
std::optional<QString> appimage();

// appimage() is set and not empty: the packaged program runs.
bool packaged();

// Tests: the path taken as the running executable in place of the real one
// (/proc/self/exe); an empty text goes back to the real one.
void set_program_path(const QString& path);

}  // namespace appimage_env
