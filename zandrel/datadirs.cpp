#include "zandrel/datadirs.h"

#include "zandrel/paths.h"

#include <QDir>
#include <QFileInfo>

namespace datadirs {

namespace {

QString exe_dir()
{
    const QString exe = paths::program_path();
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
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
