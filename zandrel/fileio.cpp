#include "zandrel/fileio.h"

#include "zandrel/paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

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

bool replace(const QString& path, const QByteArray& data, const ReplaceOptions& opt, QString* error)
{
    QByteArray tmp;
    int fd = -1;
    if (!opt.temp_path.isEmpty()) {
        tmp = QFile::encodeName(opt.temp_path);
        ::unlink(tmp.constData());  // whatever stands there, a link included, goes
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, opt.mode);
    } else {
        const QFileInfo info(path);
        tmp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                + QStringLiteral(".tmp.XXXXXX"));
        fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    }
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int err = ::fchmod(fd, opt.mode) == 0 ? 0 : errno;
    if (!err && !write_all(fd, data))
        err = errno ? errno : EIO;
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

bool marker_present(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

bool set_marker(const QString& path)
{
    paths::make_dirs(QFileInfo(path).absolutePath());
    return paths::touch(path);
}

}  // namespace fileio
