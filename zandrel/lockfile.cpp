#include "zandrel/lockfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace lockfile {

Result acquire(const QString& path, bool truncate)
{
    Result r;
    const QByteArray p = path.toLocal8Bit();
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0), 0644);
    if (fd < 0) {
        r.error = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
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
    r.status = Status::Acquired;
    r.fd = fd;
    return r;
}

}  // namespace lockfile
