/*
 * Gives the fuzz targets a private place to work and one way to fail. init() has to come first: it
 * makes the scratch folder, builds the application object and points HOME and the XDG variables
 * into that folder. The path it stores is the base for host_root(), write_host_file() and the
 * clean-up at exit. write_file() and make_dir() report failure through require(), so a broken
 * setup aborts the process instead of letting a run go on with the wrong files.
 */
#include "support.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <sanitizer/common_interface_defs.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {

QString g_scratch;

void drop_message(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Qt aborts after a fatal message; show why first.
    if (type == QtFatalMsg)
        __sanitizer_report_error_summary(("qFatal: " + text.toLocal8Bit()).constData());
}

// Returns 0 so that nftw goes on past an entry it could not remove. A folder has to arrive after
// its contents, since remove() deletes only empty folders.
int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

void remove_scratch()
{
    if (!g_scratch.isEmpty())
        remove_tree(g_scratch);
}

void set_env(const char* name, const QString& value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}

}  // namespace

void init()
{
    // A filled path marks the setup as done, so a second call changes nothing.
    if (!g_scratch.isEmpty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the real name over the six X's, so the pattern must be a writable buffer. An
    // unset or empty TMPDIR falls back to /tmp.
    QByteArray pattern = QByteArray(tmp && *tmp ? tmp : "/tmp") + "/zandrel-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_scratch = QString::fromLocal8Bit(pattern);
    // Exit handlers run in reverse order: registered before the static application object below,
    // this one runs after that object is gone. abort() runs no exit handlers, so a failed
    // require() leaves the folder behind.
    std::atexit(remove_scratch);
    qInstallMessageHandler(drop_message);
    // The program always runs with an application object: timers, the
    // locale and the file-name codec behave as they do there.
    static int argc = 1;
    // QCoreApplication refers to argc and argv for as long as it lives, hence the statics.
    static char name[] = "zandrel-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QString home = g_scratch + QStringLiteral("/home");
    make_dir(home + QStringLiteral("/.config"));
    make_dir(home + QStringLiteral("/.local/share"));
    make_dir(home + QStringLiteral("/.cache"));
    make_dir(g_scratch + QStringLiteral("/run"));
    ::chmod((g_scratch + QStringLiteral("/run")).toLocal8Bit().constData(), 0700);
    set_env("HOME", home);
    set_env("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    set_env("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    set_env("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    set_env("XDG_RUNTIME_DIR", g_scratch + QStringLiteral("/run"));
}

const QString& scratch()
{
    return g_scratch;
}

QString host_root()
{
    return g_scratch + QStringLiteral("/host");
}

QString write_host_file(const char* absolute, const QByteArray& data)
{
    // The two parts are simply joined, so `absolute` must start with a slash.
    const QString path = host_root() + QLatin1String(absolute);
    make_dir(path.left(path.lastIndexOf(QLatin1Char('/'))));
    write_file(path, data);
    return path;
}

void write_file(const QString& path, const QByteArray& data)
{
    const QByteArray p = path.toLocal8Bit();
    // O_TRUNC keeps the tail of a longer earlier input out of this one; O_NOFOLLOW makes the open
    // fail when the last part of the path is a symbolic link.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    require(fd >= 0, "scratch file can be opened");
    const char* b = data.constData();
    qsizetype left = data.size();
    // write() may take less than it was given: of 10 bytes it takes 6, then the next round offers
    // the other 4.
    while (left > 0) {
        const ssize_t w = ::write(fd, b, static_cast<size_t>(left));
        if (w < 0 && errno == EINTR)
            continue;
        require(w > 0, "scratch file can be written");
        b += w;
        left -= w;
    }
    ::close(fd);
}

void make_dir(const QString& path)
{
    QByteArray p = path.toLocal8Bit();
    // Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" and
    // "/a/b". Starting at 1 skips the leading slash.
    for (qsizetype i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p.at(i) != '/')
            continue;
        const QByteArray part = p.left(i);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            require(false, "scratch folder can be made");
    }
}

void remove_tree(const QString& path)
{
    // Depth first, never following a link; the entries were made by the
    // code under test, so the folders are first made searchable.
    ::nftw(path.toLocal8Bit().constData(),
           [](const char* p, const struct stat* st, int flag, struct FTW*) {
               // Keeps the permission bits, drops the file type and adds full owner access: 0500
               // becomes 0700.
               if (flag == FTW_D || flag == FTW_DNR)
                   ::chmod(p, (st->st_mode & 07777) | S_IRWXU);
               return 0;
           },
           64, FTW_PHYS);
    ::nftw(path.toLocal8Bit().constData(), remove_entry, 64, FTW_DEPTH | FTW_PHYS);
}

std::pair<QByteArray, QByteArray> split_at_nul(const QByteArray& all)
{
    const qsizetype nul = all.indexOf('\0');
    if (nul < 0)
        return {all, all};
    // Only the first NUL splits; later ones stay in the second part.
    return {all.left(nul), all.mid(nul + 1)};
}

QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void require(bool ok, const char* what)
{
    if (ok)
        return;
    // Through the sanitizers' report channel: it stays open when the run
    // closes standard error (-close_fd_mask=2).
    const QByteArray summary = QByteArrayLiteral("fuzz check failed: ") + what;
    __sanitizer_report_error_summary(summary.constData());
    std::abort();
}

}  // namespace fuzz
