/*
 * Starts the program at login from an AppImage through a desktop entry whose Exec is a fixed path
 * in the data directory. enable() first puts the AppImage at that path with refresh_link(), then
 * writes the entry; disable() removes both; sync() repeats enable() where the entry is active, so
 * the fixed path follows the AppImage in use. The switch functions at the end join this entry with
 * the core's own from setup, and set_switch() turns off both.
 */
#include "zandrel_pro/autostart.h"

#include "zandrel/appimage_env.h"
#include "zandrel/desktop_entry.h"
#include "zandrel/fileio.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/setup.h"
#include "zandrel/tempfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lcAutostart, "zandrel.pro.autostart")

namespace autostart {

namespace {

bool set_error(QString* error, const QString& what, int err)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

}  // namespace

std::optional<QString> appimage_path()
{
    return appimage_env::appimage();
}

QString autostart_dir()
{
    return paths::config_home() + QStringLiteral("/autostart");
}

QString desktop_path()
{
    return autostart_dir() + QStringLiteral("/zandrel-pro.desktop");
}

QString stable_link()
{
    return paths::data_dir() + QStringLiteral("/Zandrel-Pro.AppImage");
}

// Names the stable link and not the AppImage's present path, so the entry stays valid when the
// AppImage is moved or replaced.
std::optional<QString> exec_value()
{
    const auto app = appimage_path();
    if (!app || app->isEmpty())
        return std::nullopt;
    return desktop_entry::quote_exec_arg(stable_link());
}

QByteArray desktop_contents(const QString& exec)
{
    return desktop_entry::build({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Zandrel Pro")},
        {QStringLiteral("Comment"), QStringLiteral("GPU/CPU thermal monitoring")},
        {QStringLiteral("Exec"), exec},
        {QStringLiteral("Icon"), QStringLiteral("zandrel")},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
        {QStringLiteral("Hidden"), QStringLiteral("false")},
    });
}

bool refresh_link(const QString& target, QString* error)
{
    const QString stable = stable_link();
    const QString dir = QFileInfo(stable).absolutePath();
    if (!paths::make_dirs(dir))
        return set_error(error, QStringLiteral("cannot create ") + dir, errno ? errno : EIO);

    const QByteArray src = QFile::encodeName(target);
    const QByteArray dst = QFile::encodeName(stable);
    // lstat() looks at the stable path itself, so a symbolic link there is replaced and never
    // taken for the file. The same device and inode mean that an earlier hard link still leads to
    // the target and nothing needs doing.
    struct stat s_dst {}, s_src {};
    if (::lstat(dst.constData(), &s_dst) == 0 && !S_ISLNK(s_dst.st_mode) && ::stat(src.constData(), &s_src) == 0
        && s_dst.st_dev == s_src.st_dev && s_dst.st_ino == s_src.st_ino)
        return true;

    // rename() works within one filesystem only, so the temporary name is derived from the stable
    // path.
    const QByteArray tmp = QFile::encodeName(tempfiles::pid_path(stable, ::getpid()));
    ::unlink(tmp.constData());

    int err = 0;
    // A target reached through a symbolic link is linked as the file it
    // names (plain link() would link the symbolic link itself).
    if (::linkat(AT_FDCWD, src.constData(), AT_FDCWD, tmp.constData(), AT_SYMLINK_FOLLOW) != 0)
        err = fileio::copy_into_new(src, tmp);
    // After a hard link this inode is the target's own, so the chmod() below changes the target's
    // mode as well.
    struct stat s_tmp {};
    if (!err && ::lstat(tmp.constData(), &s_tmp) != 0)
        err = errno;
    if (!err && !S_ISREG(s_tmp.st_mode))
        err = EINVAL;
    // Executable for the user, and for whom else the umask lets run it.
    if (!err && ::chmod(tmp.constData(), (s_tmp.st_mode & 07777) | S_IXUSR | fileio::masked(0111)) != 0)
        err = errno;
    // Replaces the old file in one step, so the stable path never leads to a half-written copy.
    if (!err && ::rename(tmp.constData(), dst.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.constData());
        return set_error(error, QStringLiteral("cannot refresh ") + stable, err);
    }
    return true;
}

bool is_supported()
{
    return appimage_path().has_value();
}

bool is_enabled()
{
    return desktop_entry::is_active(desktop_path());
}

bool enable()
{
    const auto app = appimage_path();
    const auto exec = exec_value();
    if (!app || app->isEmpty() || !exec)
        return false;
    QString error;
    // The link comes before the entry, so a failure here writes no entry that names a missing
    // file.
    if (!refresh_link(*app, &error)) {
        qCWarning(lcAutostart).noquote() << error;
        return false;
    }
    if (!paths::make_dirs(autostart_dir())) {
        qCWarning(lcAutostart).noquote() << "cannot create" << autostart_dir();
        return false;
    }
    if (!desktop_entry::write(desktop_path(), desktop_contents(*exec), &error)) {
        qCWarning(lcAutostart).noquote() << error;
        return false;
    }
    return true;
}

bool disable()
{
    for (const QString& path : {desktop_path(), stable_link()}) {
        // A path already gone counts as removed, so disable() can be repeated. The entry goes
        // first: if the link then cannot be removed, the entry is off all the same.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            const int err = errno;
            qCWarning(lcAutostart).noquote() << "cannot remove" << path << std::strerror(err);
            return false;
        }
    }
    return true;
}

bool set_enabled(bool on)
{
    return on ? enable() : disable();
}

void sync()
{
    if (is_supported() && is_enabled())
        enable();
}

bool switch_offered()
{
    return is_supported() || setup::autostart_exists();
}

bool switch_on()
{
    return is_enabled() || setup::autostart_enabled();
}

bool set_switch(bool on)
{
    QString error;
    bool ok = true;
    if (on) {
        ok = is_supported() ? enable() : setup::set_autostart(true, &error);
    } else {
        // The core's entry is written switched off even where there was
        // none: the core's setup would otherwise write it on at a later
        // start.
        ok = disable();
        // Runs even when disable() failed, so one failure does not leave the other entry on.
        if (!setup::set_autostart(false, &error))
            ok = false;
    }
    // enable() and disable() log their own failures; `error` is handed to setup alone.
    if (!error.isEmpty())
        qCWarning(lcAutostart).noquote() << error;
    return ok;
}

}  // namespace autostart
