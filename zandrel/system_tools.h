#pragma once
// The system programs that act for root, or whose answer decides what runs
// as root (pkexec, sh, dmidecode, modprobe, modinfo, udevadm, ...), are
// found by absolute path in the system's own program folders, never through
// the user's PATH: pkexec looks a bare name up on the caller's PATH, so a
// folder the user can write early there (~/.local/bin, say) would decide
// which file the administrator's one authorisation runs as root.
//
// The folders are searched in this order: /usr/sbin, /usr/bin, /sbin, /bin.
// While ZANDREL_TEST is non-empty, ZANDREL_SYSTEM_TOOL_DIRS (folders joined
// by ":") replaces them, so that tests and fixture runs meet recording
// stand-ins and never a real pkexec or modprobe.
//
// Plain calls: usable before the Qt application exists and from any thread.
#include <QString>
#include <QStringList>

namespace system_tools {

// The opening of every root script: the commands in it are found in the
// same folders, whatever PATH the script is handed.
#define ZANDREL_ROOT_SCRIPT_PATH "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nexport PATH\n"

// The folders searched, in order.
QStringList dirs();

// The absolute path of the executable regular file `name` in the first of
// dirs() that holds one; an empty text when none does or `name` is not a
// bare file name.
QString path(const QString& name);

// A command line whose program is path(name), followed by `args`; empty
// when the program is not found (the runner then reports it as not
// available).
QStringList command(const QString& name, const QStringList& args = {});

// pkexec running `program` (found as above) with `args`: both by absolute
// path. Empty when either is missing.
QStringList pkexec(const QString& program, const QStringList& args = {});

}  // namespace system_tools
