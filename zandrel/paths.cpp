/*
 * Derives per-user directories from environment variables, with fixed places under the home
 * directory as the fallback, and creates folders and files. An empty string means "no usable
 * value" between the functions: runtime_dir() returns it for a directory it rejects, lock_dir()
 * then picks the cache directory, and make_lock_dir() creates whichever was picked.
 */
#include "zandrel/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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
    // Dropping only the tilde keeps the slash, so "~/x" with home /home/u gives /home/u/x; "~bob"
    // is not expanded.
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
    const QString dir = env_dir("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        return {};
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return dir;
    // Mode 0770 has the group write bit and is rejected; 0755 passes.
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return dir;
}

QString config_dir()
{
    return config_home() + QStringLiteral("/zandrel");
}

QString data_dir()
{
    return data_home() + QStringLiteral("/zandrel");
}

QString applications_dir()
{
    return data_home() + QStringLiteral("/applications");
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

QString program_path()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink() adds no terminator and cuts long paths silently, so a completely filled buffer
    // counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return {};
    return QFile::decodeName(QByteArray(buf, static_cast<qsizetype>(n)));
}

bool make_dirs(const QString& dir)
{
    return QDir().mkpath(dir) && QFileInfo(dir).isDir();
}

bool make_lock_dir()
{
    const QString dir = lock_dir();
    const QByteArray d = QFile::encodeName(dir);
    const bool own_folder = dir == cache_dir();
    // Only the parent is made here, so that mkdir() below creates the last folder with mode 0700
    // from the start.
    if (!make_dirs(QFileInfo(dir).absolutePath()))
        return false;
    if (::mkdir(d.constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(d.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return QFileInfo(dir).isDir();  // a link the user made to a folder: theirs to set
    // The mask only removes bits: 0755 becomes 0700, and 0500 would stay as it is.
    if (own_folder && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(d.constData(), st.st_mode & 0700);
    return true;
}

bool touch(const QString& path)
{
    // Without O_TRUNC existing contents survive. O_NONBLOCK makes opening a FIFO that has no
    // reader fail at once instead of hanging.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return false;
    // Null times set both access and modification time to now.
    const bool ok = ::futimens(fd, nullptr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace paths
