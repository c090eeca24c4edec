#pragma once
// Writing freedesktop.org desktop entries (app-grid and autostart files).
//
// An entry is built from its key/value lines in the order given, under the
// one group header "[Desktop Entry]", each line ended by a line feed. It is
// written to a temporary file in the target's directory and renamed over the
// target, so a reader never sees half a file and a symbolic link at the
// target is replaced, never followed.
#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace desktop_entry {

using Line = std::pair<QString, QString>;  // key, value (written as key=value)

// "[Desktop Entry]\n" followed by one "key=value\n" per line, UTF-8.
QByteArray build(const std::vector<Line>& lines);

// One argument of an Exec value: enclosed in double quotes, with the
// characters reserved inside quotes (" ` $ \) escaped by a backslash, then
// the escapes of a string value applied (a backslash doubled, line feed, tab
// and carriage return as \n \t \r), and "%" written as "%%" so that it is
// not read as a field code.
QString quote_exec_arg(const QString& arg);

// True when `path` is a regular file (a symbolic link to one counts),
// readable as UTF-8, and no line of it, spaces removed, reads exactly
// "Hidden=true" or "X-GNOME-Autostart-enabled=false": the lines with which
// desktops switch an autostart entry off without deleting it.
bool is_active(const QString& path);

// Writes `text` to `path` through a temporary file renamed over it (mode
// 0666 less the umask). The parent directory must exist. On failure the old file stays,
// the temporary file is removed and `error` (when given) says why.
bool write(const QString& path, const QByteArray& text, QString* error = nullptr);

// Reads an entry back as text: a regular file of at most
// fileio::SETTINGS_MAX_BYTES in valid UTF-8. Anything else (a FIFO, a
// device, a directory, a huge file, other bytes) gives nothing, with a
// warning unless the file is simply missing.
std::optional<QString> read(const QString& path);

// The first entry named *.desktop right in `dir` that is no regular file of
// at most fileio::SETTINGS_MAX_BYTES (a FIFO, a device, a folder, a huge
// file), or nothing. The desktop tools that read every entry of a folder
// (update-desktop-database) would wait on a FIFO there for their whole
// time-out, so they are not run on such a folder.
std::optional<QString> unreadable_entry(const QString& dir);

}  // namespace desktop_entry
