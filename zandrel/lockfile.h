#pragma once
// Single-instance locks: an exclusive, non-blocking flock(2) on a file that
// stays open (close-on-exec, so children never inherit the lock) for the
// life of the process.
#include <QString>

namespace lockfile {

enum class Status { Acquired, Held, Error };

struct Result {
    Status status = Status::Error;
    int fd = -1;          // the open descriptor when acquired (never closed)
    QString error;        // the system's error text when Status::Error
};

// Opens (creating it, mode 0600) `path` for writing and tries the lock; a
// file of ours that is open to group or others is made 0600 first.
// The file is opened without blocking and without following a link, and
// only a regular file is locked: a FIFO, a device, a directory or a link at
// `path` is an Error ("not a regular file"). The descriptor is closed again
// unless the lock was taken. With `truncate` the file is emptied once the
// lock is held (never while another process holds it).
Result acquire(const QString& path, bool truncate = false);

// Makes the lock file open at `fd` 0600 when it is ours and open to group
// or others (as earlier versions made it), so that no other user opens it
// from now on.
void make_private(int fd);

}  // namespace lockfile
