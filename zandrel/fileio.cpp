#include "zandrel/fileio.h"

#include "zandrel/logging.h"
#include "zandrel/tempfiles.h"
#include "zandrel/timebase.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lc_fileio, "zandrel.fileio")

namespace fileio {

namespace {

bool fail(QString* error, const QString& what, int err)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

}  // namespace


bool write_all(int fd, const QByteArray& data)
{
    qsizetype off = 0;
    while (off < data.size()) {
        const ssize_t w = ::write(fd, data.constData() + off, static_cast<size_t>(data.size() - off));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        off += w;
    }
    return true;
}

mode_t current_umask()
{
    // Linux gives it in the process status; asking umask() would change it
    // for a moment under the other threads' feet.
    const std::optional<QByteArray> status = read_all(QStringLiteral("/proc/self/status"), 64 * 1024);
    if (status) {
        const qsizetype at = status->indexOf("\nUmask:");
        if (at >= 0) {
            const qsizetype end = status->indexOf('\n', at + 1);
            bool ok = false;
            const uint mask = status->mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed().toUInt(&ok, 8);
            if (ok)
                return static_cast<mode_t>(mask & 0777);
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t masked(mode_t mode)
{
    return mode & ~current_umask();
}

bool replace(const QString& path, const QByteArray& data, const ReplaceOptions& opt, QString* error)
{
    QByteArray tmp;
    int fd = -1;
    if (!opt.temp_path.isEmpty()) {
        tmp = QFile::encodeName(opt.temp_path);
        ::unlink(tmp.constData());  // whatever stands there, a link included, goes
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, opt.mode);
    } else {
        tmp = tempfiles::unique_template(path);
        fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    }
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int err = ::fchmod(fd, masked(opt.mode)) == 0 ? 0 : errno;
    if (!err && !write_all(fd, data))
        err = errno ? errno : EIO;
    // On disk before it replaces the old file, so that a sudden end of the
    // machine leaves the old content or the new, never an empty file.
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.constData());
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    return true;
}

// Copies src's bytes, mode and times into a new file `dst` (which must not
// exist; never opened through a symbolic link). errno-style result, 0 = ok.
int copy_into_new(const QByteArray& src, const QByteArray& dst)
{
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int err = 0;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            off += w;
        }
        if (err)
            break;
    }
    // The source's permission bits as a new file of the user's gets them:
    // through the umask.
    if (!err && ::fchmod(out, masked(st.st_mode & 0777)) != 0)
        err = errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!err && ::futimens(out, times) != 0)
        err = errno;
    if (::close(out) != 0 && !err)
        err = errno;
    ::close(in);
    if (err)
        ::unlink(dst.constData());
    return err;
}

bool copy(const QString& src, const QString& dst, QString* error)
{
    QByteArray tmp = tempfiles::unique_template(dst);
    // Reserve a unique name, then recreate it exclusively as the copy.
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("cannot create a temporary file beside ") + dst, errno);
    ::close(fd);
    ::unlink(tmp.constData());
    int err = copy_into_new(QFile::encodeName(src), tmp);
    if (!err && ::rename(tmp.constData(), QFile::encodeName(dst).constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.constData());
        return fail(error, QStringLiteral("cannot copy ") + src + QStringLiteral(" to ") + dst, err);
    }
    return true;
}

QString ReadResult::reason(qsizetype max_bytes) const
{
    switch (error) {
    case ReadError::None:
        return {};
    case ReadError::NotRegular:
        return QStringLiteral("not a regular file");
    case ReadError::TooLarge:
        return QStringLiteral("larger than %1 bytes").arg(max_bytes);
    case ReadError::Missing:
    case ReadError::Unreadable:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(sys_error));
}

ReadResult read_regular(const QString& path, qsizetype max_bytes)
{
    ReadResult r;
    const auto fail = [&r](ReadError e, int err) {
        r.error = e;
        r.sys_error = err;
        return r;
    };
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A device is not even opened (opening some has effects of its own).
    if (::stat(name.constData(), &st) != 0)
        return fail(errno == ENOENT ? ReadError::Missing : ReadError::Unreadable, errno);
    if (!S_ISREG(st.st_mode))
        return fail(ReadError::NotRegular, EINVAL);
    // O_NONBLOCK: should a FIFO have taken the file's place since, opening
    // it returns at once instead of waiting for a writer, and the type
    // check on the open descriptor refuses it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT ? ReadError::Missing : ReadError::Unreadable, errno);
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(ReadError::Unreadable, e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ReadError::NotRegular, EINVAL);
    }
    if (max_bytes >= 0 && st.st_size > max_bytes) {
        ::close(fd);
        return fail(ReadError::TooLarge, EFBIG);
    }
    // The size may change while we read: read to the end, never past the cap.
    const qsizetype cap = max_bytes >= 0 ? max_bytes : std::numeric_limits<qsizetype>::max() - 1;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(std::min<qint64>(st.st_size, cap)) + 1);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return fail(ReadError::Unreadable, e);
        }
        if (n == 0)
            break;
        if (out.size() + n > cap) {
            ::close(fd);
            return fail(ReadError::TooLarge, EFBIG);
        }
        out.append(buf, n);
    }
    ::close(fd);
    r.data = std::move(out);
    return r;
}

std::optional<QByteArray> read_all(const QString& path, qsizetype max_bytes)
{
    ReadResult r = read_regular(path, max_bytes);
    if (!r.data)
        errno = r.sys_error;
    return std::move(r.data);
}

namespace {

// Some files are read again and again (a choice read with every refresh):
// each path's trouble is told once, not every second.
void warn_once(const QString& path, const QString& reason)
{
    static std::mutex lock;
    static std::set<QString> told;
    const QString line = QStringLiteral("cannot read %1: %2").arg(path, reason);
    {
        std::lock_guard g(lock);
        if (!told.insert(line).second)
            return;
    }
    qCWarning(lc_fileio).noquote() << line;
}

}  // namespace

std::optional<QByteArray> read_file(const QString& path, qsizetype max_bytes)
{
    ReadResult r = read_regular(path, max_bytes);
    if (!r.data && r.error != ReadError::Missing)
        warn_once(path, r.reason(max_bytes));
    return std::move(r.data);
}

std::optional<QJsonDocument> read_json(const QString& path, qsizetype max_bytes)
{
    const std::optional<QByteArray> data = read_file(path, max_bytes);
    if (!data)
        return std::nullopt;
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(*data, &err);
    if (err.error != QJsonParseError::NoError) {
        warn_once(path, err.errorString());
        return std::nullopt;
    }
    return doc;
}

QJsonObject read_json_object(const QString& path, qsizetype max_bytes)
{
    const std::optional<QJsonDocument> doc = read_json(path, max_bytes);
    return doc && doc->isObject() ? doc->object() : QJsonObject();
}

std::optional<QString> keep_aside(const QString& path, double now, QString* error)
{
    const QString stem = path + QStringLiteral(".broken-") + QString::fromStdString(timebase::local_time_text(now, "%Y%m%d-%H%M%S"));
    const QByteArray from = QFile::encodeName(path);
    int err = EEXIST;
    for (int n = 1; n <= 100 && err == EEXIST; ++n) {
        const QString target = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return target;
        err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system that cannot refuse to replace: take a free name.
            struct stat st {};
            if (::lstat(to.constData(), &st) == 0) {
                err = EEXIST;
                continue;
            }
            err = ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
            if (err == 0)
                return target;
        }
    }
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(err));
    return std::nullopt;
}

}  // namespace fileio
