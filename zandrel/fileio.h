#pragma once
// File writing shared by every module that stores something: whole writes on
// a descriptor, and the replacement of a file through a temporary file in the
// same directory renamed over it, so a crash mid-write never leaves a broken
// file. A symbolic link standing at the target is replaced, never followed.
//
// And the reading of the files the program parses: only regular files, opened
// without blocking, within a size cap, so that a FIFO, a device or a huge
// file planted where a settings or state file should be ends in a clear
// failure at once.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace fileio {

// Writes all of `data` to `fd`, retrying after interruptions.
bool write_all(int fd, const QByteArray& data);

// The mode of the user's private records (sessions, crash and freeze dumps,
// exports, the settings).
inline constexpr mode_t PRIVATE_MODE = 0600;

// The process's file mode creation mask, read without changing it.
mode_t current_umask();
// `mode` less the bits of current_umask(): the mode a new file gets.
mode_t masked(mode_t mode);

struct ReplaceOptions {
    mode_t mode = 0666;      // the new file's mode before the umask, from its creation on
    QString temp_path;       // a fixed temporary name; empty: a unique one beside the target
};

// Replaces `path` with `data`; the new file has opt.mode less the umask, as
// any new file of the user's. On failure the old file is untouched, the
// temporary file is removed and `error` (when given) holds the system's text.
bool replace(const QString& path, const QByteArray& data, const ReplaceOptions& opt = {},
             QString* error = nullptr);

// Copies src's bytes, permission bits (through the umask, as for any new
// file of the user's) and times into a new file `dst`, which must not exist
// yet (never opened through a symbolic link). Returns 0 or the errno of the
// failure; a failed copy leaves no `dst`.
int copy_into_new(const QByteArray& src, const QByteArray& dst);

// Replaces `dst` with a copy of `src` (bytes, permission bits through the
// umask, and times) through a temporary file renamed over it.
bool copy(const QString& src, const QString& dst, QString* error = nullptr);

// Why read_regular() gave no data.
enum class ReadError {
    None,
    Missing,     // nothing at the path
    NotRegular,  // a directory, a FIFO, a device or a socket
    TooLarge,    // more than the cap
    Unreadable,  // any other failure of open or read
};

struct ReadResult {
    std::optional<QByteArray> data;  // the whole file
    ReadError error = ReadError::None;
    int sys_error = 0;               // errno of Missing and Unreadable

    // "not a regular file", "larger than N bytes" or the system's text.
    QString reason(qsizetype max_bytes) const;
};

// The whole of a regular file of at most `max_bytes` bytes (< 0: any size).
// The file is opened without blocking and checked before a byte is read:
// anything but a regular file is refused (a symbolic link counts as what it
// points to). Plain system calls: usable before the Qt application exists.
ReadResult read_regular(const QString& path, qsizetype max_bytes = -1);

// read_regular()'s data, or nothing (errno tells why; EINVAL for a file that
// is not regular, EFBIG for one over the cap).
std::optional<QByteArray> read_all(const QString& path, qsizetype max_bytes = -1);

// The most each kind of file the program reads from the user's folders may
// hold: far above anything the program or a user writes there, far below
// what would cost a noticeable time or memory to read.
//
// Settings, caches and records of a few values (burnin.json, fps.json,
// update-check.json, ...), desktop entries and other small texts.
inline constexpr qsizetype SETTINGS_MAX_BYTES = 1024 * 1024;
// Records that grow with use: session files, crash dumps and the rolling
// buffer, the hot-spot history, pictures.
inline constexpr qsizetype RECORD_MAX_BYTES = 4 * 1024 * 1024;

// read_regular() for a file of the user's: its data, or nothing. Anything
// but a missing file (a FIFO, a device, a directory, a file over the cap, a
// file that cannot be opened or read) also gives the warning
// "cannot read <path>: <reason>", once per path and reason in a run.
std::optional<QByteArray> read_file(const QString& path, qsizetype max_bytes);

// The file parsed as JSON, or nothing when it is missing, unreadable, not a
// regular file of at most `max_bytes` or not valid JSON (all but a missing
// file with a warning, as read_file()).
std::optional<QJsonDocument> read_json(const QString& path, qsizetype max_bytes = SETTINGS_MAX_BYTES);
// The file's top-level JSON object; an empty object when the file is
// missing, unreadable, not valid JSON or not an object.
QJsonObject read_json_object(const QString& path, qsizetype max_bytes = SETTINGS_MAX_BYTES);

// Moves a file the program could not read out of the way before it writes
// a new one there, so that nothing of the user's is lost: `path` (whatever
// stands there: a file, a link, a directory, a FIFO) is renamed to
// "<path>.broken-<YYYYmmdd-HHMMSS>" (local time of `now`, epoch seconds),
// with "-2", "-3", ... added when that name is taken; nothing existing is
// ever replaced. Returns the new path, or nothing with the system's text
// in `error`.
std::optional<QString> keep_aside(const QString& path, double now, QString* error = nullptr);

}  // namespace fileio
