#include "zandrel/datadirs.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace datadirs {

namespace {

QString exe_dir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return QFileInfo(QString::fromLocal8Bit(buf, static_cast<qsizetype>(n))).absolutePath();
}

bool looks_like_root(const QString& dir)
{
    return !dir.isEmpty() && QFileInfo(dir + QStringLiteral("/assets")).isDir();
}

}  // namespace

QString root()
{
    const QByteArray appdir = qgetenv("APPDIR");
    if (!appdir.isEmpty()) {
        const QString d = QString::fromLocal8Bit(appdir) + QStringLiteral("/usr/share/zandrel-pro");
        if (looks_like_root(d))
            return d;
    }
    const QString exe = exe_dir();
    if (!exe.isEmpty()) {
        const QString d = QDir::cleanPath(exe + QStringLiteral("/../") + QStringLiteral(ZANDREL_INSTALL_DATA_SUBDIR));
        if (looks_like_root(d))
            return d;
    }
    return QStringLiteral(ZANDREL_SOURCE_DIR);
}

QString path(const QString& relative)
{
    return root() + QLatin1Char('/') + relative;
}

QString pro_dir()
{
    return path(QStringLiteral("zandrel_pro"));
}

}  // namespace datadirs
