#pragma once
// File writing shared by every module that stores something: whole writes on
// a descriptor, and the replacement of a file through a temporary file in the
// same directory renamed over it, so a crash mid-write never leaves a broken
// file. A symbolic link standing at the target is replaced, never followed.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace fileio {

// Writes all of `data` to `fd`, retrying after interruptions.
bool write_all(int fd, const QByteArray& data);

struct ReplaceOptions {
    mode_t mode = 0644;      // the new file's mode, from its creation on
    QString temp_path;       // a fixed temporary name; empty: a unique one beside the target
};

// Replaces `path` with `data`. On failure the old file is untouched, the
// temporary file is removed and `error` (when given) holds the system's text.
bool replace(const QString& path, const QByteArray& data, const ReplaceOptions& opt = {},
             QString* error = nullptr);

// One-time notices are remembered by empty marker files: presence alone
// counts, a dangling link included.
bool marker_present(const QString& path);
// Creates the marker (and its directory); never follows a link there.
bool set_marker(const QString& path);

}  // namespace fileio
