#pragma once
// Per-user directories, worked out afresh at every call so that a change of
// the environment (tests do this between cases) is seen at once.
//
// An XDG variable that is unset or empty counts as unset; a leading "~" in
// one is expanded to the home directory.
#include <QString>

namespace paths {

// The user's home directory ($HOME, else the password database).
QString home();
// "~" or "~/x" expanded against home(); anything else is returned unchanged.
QString expand_user(const QString& path);

// $XDG_CONFIG_HOME, else ~/.config
QString config_home();
// $XDG_DATA_HOME, else ~/.local/share
QString data_home();
// $XDG_RUNTIME_DIR, or an empty text when it is unset or empty, or when the
// directory there is not the user's own: owned by another user, or writable
// by its group or by others (anyone could plant a FIFO or a link where our
// lock or logs go). A directory that does not exist is returned: whoever
// uses it reports the failure. Every user of the runtime directory (the
// instance locks, the frame-rate logs) goes through this rule.
QString runtime_dir();

// config_home()/zandrel
QString config_dir();
// data_home()/zandrel
QString data_dir();
// data_home()/applications: the user's desktop entries (the Pro entry, the
// Steam override). The core's own entry stays under ~/.local/share whatever
// XDG_DATA_HOME says (setup::applications_dir()).
QString applications_dir();
// ~/.cache/zandrel (the lock directory when there is no runtime directory)
QString cache_dir();
// runtime_dir() when it is set and safe, else cache_dir(): where the
// instance locks live.
QString lock_dir();

// The running program's absolute path (/proc/self/exe), or an empty text
// when it cannot be read. Plain calls: usable before the Qt application
// exists.
QString program_path();

// Creates a directory with its parents; true when it exists afterwards.
bool make_dirs(const QString& dir);

// Creates lock_dir() (its parents as make_dirs() does) private to the user:
// mode 0700 when it is made here. The program's own cache_dir(), when it is
// the lock directory and already there open to others (as earlier versions
// made it), is made 0700 again; a runtime directory that exists is left as
// it is (runtime_dir() judged it). True when it exists afterwards.
bool make_lock_dir();

// Creates an empty file or updates the time of an existing one, without
// following a symbolic link at `path`; true on success.
bool touch(const QString& path);

}  // namespace paths
