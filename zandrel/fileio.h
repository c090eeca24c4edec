#pragma once
// File writing shared by every module that stores something: whole writes on
// a descriptor, and the replacement of a file through a temporary file in the
// same directory renamed over it, so a crash mid-write never leaves a broken
// file. A symbolic link standing at the target is replaced, never followed.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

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

// Copies src's bytes, permission bits and times into a new file `dst`,
// which must not exist yet (never opened through a symbolic link). Returns 0
// or the errno of the failure; a failed copy leaves no `dst`.
int copy_into_new(const QByteArray& src, const QByteArray& dst);

// Replaces `dst` with a copy of `src` (bytes, permission bits and times)
// through a temporary file renamed over it.
bool copy(const QString& src, const QString& dst, QString* error = nullptr);

// The whole file, or nothing when it cannot be opened or read (errno tells
// why). Plain system calls: usable before the Qt application exists.
std::optional<QByteArray> read_all(const QString& path);

// The file parsed as JSON, or nothing when it is missing, unreadable or not
// valid JSON.
std::optional<QJsonDocument> read_json(const QString& path);
// The file's top-level JSON object; an empty object when the file is
// missing, unreadable, not valid JSON or not an object.
QJsonObject read_json_object(const QString& path);

}  // namespace fileio
