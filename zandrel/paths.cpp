#include "zandrel/paths.h"

#include <QDir>
#include <QFileInfo>

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace paths {

namespace {

QString env_dir(const char* name)
{
    const QByteArray v = qgetenv(name);
    if (v.isEmpty())
        return {};
    return expand_user(QString::fromLocal8Bit(v));
}

}  // namespace

QString home()
{
    const QByteArray h = qgetenv("HOME");
    if (!h.isEmpty())
        return QString::fromLocal8Bit(h);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QStringLiteral("/");
}

QString expand_user(const QString& path)
{
    if (path == QLatin1String("~"))
        return home();
    if (path.startsWith(QLatin1String("~/")))
        return home() + path.mid(1);
    return path;
}

QString config_home()
{
    const QString v = env_dir("XDG_CONFIG_HOME");
    return v.isEmpty() ? home() + QStringLiteral("/.config") : v;
}

QString data_home()
{
    const QString v = env_dir("XDG_DATA_HOME");
    return v.isEmpty() ? home() + QStringLiteral("/.local/share") : v;
}

QString runtime_dir()
{
    return env_dir("XDG_RUNTIME_DIR");
}

QString config_dir()
{
    return config_home() + QStringLiteral("/zandrel");
}

QString data_dir()
{
    return data_home() + QStringLiteral("/zandrel");
}

QString cache_dir()
{
    return home() + QStringLiteral("/.cache/zandrel");
}

QString lock_dir()
{
    const QString r = runtime_dir();
    return r.isEmpty() ? cache_dir() : r;
}

bool make_dirs(const QString& dir)
{
    return QDir().mkpath(dir) && QFileInfo(dir).isDir();
}

bool write_file_atomic(const QString& path, const QByteArray& data, unsigned mode)
{
    const QByteArray target = path.toLocal8Bit();
    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = true;
    qsizetype off = 0;
    while (ok && off < data.size()) {
        const ssize_t w = ::write(fd, data.constData() + off, static_cast<size_t>(data.size() - off));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            ok = false;
        else
            off += w;
    }
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(tmp.constData(), target.constData()) != 0)
        ok = false;
    if (!ok)
        ::unlink(tmp.constData());
    return ok;
}

}  // namespace paths
