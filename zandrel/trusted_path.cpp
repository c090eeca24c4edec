/*
 * Walks from the real path of a file or folder up to "/", testing owner and write bits at each
 * step. The first step that fails ends the walk with false and, if asked for, a reason; only
 * reaching "/" gives true. A missing path already fails in realpath(), so its reason is the
 * system's error text.
 */
#include "zandrel/trusted_path.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace trusted_path {

namespace {

bool refuse(QString* why, const QByteArray& path, const QString& reason)
{
    if (why)
        *why = QFile::decodeName(path) + QStringLiteral(": ") + reason;
    return false;
}

QByteArray parent_of(const QByteArray& p)
{
    const qsizetype slash = p.lastIndexOf('/');
    // For "/home" the slash is at 0 and the parent is "/"; left(0) would be empty, and the next
    // lstat() in check() would fail on it.
    return slash <= 0 ? QByteArray("/") : p.left(slash);
}

}  // namespace

bool check(const QString& path, QString* why)
{
    const QByteArray given = QFile::encodeName(path);
    if (given.isEmpty())
        return refuse(why, given, QStringLiteral("no path"));
    char resolved[PATH_MAX];
    if (!::realpath(given.constData(), resolved))
        return refuse(why, given, QString::fromLocal8Bit(std::strerror(errno)));

    const uid_t me = ::geteuid();
    QByteArray p(resolved);
    bool first = true;
    for (;;) {
        struct stat st {};
        if (::lstat(p.constData(), &st) != 0)
            return refuse(why, p, QString::fromLocal8Bit(std::strerror(errno)));
        if (S_ISLNK(st.st_mode))  // replaced since it was resolved
            return refuse(why, p, QStringLiteral("changed while it was checked"));
        if (st.st_uid != 0 && st.st_uid != me)
            return refuse(why, p, QStringLiteral("belongs to another user (uid %1)").arg(st.st_uid));
        // A root-owned /tmp with mode 1777 passes as a folder above the path, but is refused on
        // the first pass, when it is the path itself.
        const bool shared_sticky = !first && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && st.st_uid == 0;
        // Mode 0775 is reported as writable by its group, 0777 as writable by others.
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !shared_sticky)
            return refuse(why, p, (st.st_mode & S_IWOTH) ? QStringLiteral("writable by others")
                                                          : QStringLiteral("writable by its group"));
        if (p == "/")
            return true;
        p = parent_of(p);
        first = false;
    }
}

}  // namespace trusted_path
