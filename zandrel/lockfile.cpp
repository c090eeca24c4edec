#include "zandrel/lockfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lockfile {

namespace {

const char NOT_REGULAR[] = "not a regular file";

}  // namespace

void make_private(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0600);
}

Result acquire(const QString& path, bool truncate)
{
    Result r;
    const QByteArray p = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO planted at the path fails at once (no reader)
    // instead of blocking start-up until someone opens it.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        const bool odd = ::lstat(p.constData(), &st) == 0 && !S_ISREG(st.st_mode);
        r.error = odd ? QString::fromLatin1(NOT_REGULAR) : QString::fromLocal8Bit(std::strerror(e));
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.error = QString::fromLatin1(NOT_REGULAR);
        return r;
    }
    make_private(fd);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            r.status = Status::Held;
        } else {
            r.error = QString::fromLocal8Bit(std::strerror(e));
        }
        return r;
    }
    // Only the holder empties the file: a refused start leaves the running
    // copy's content alone.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        r.error = QString::fromLocal8Bit(std::strerror(e));
        return r;
    }
    r.status = Status::Acquired;
    r.fd = fd;
    return r;
}

}  // namespace lockfile
