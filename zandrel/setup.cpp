/*
 * Sets up and removes the program's desktop integration. Small functions compute the paths;
 * exec_value() picks the start command, and desktop_contents() and autostart_contents() turn it
 * into entry text. install() writes icon, link and entries in that order and then runs the desktop
 * tools or hands them back; uninstall() runs the registered step, removes the items and then the
 * configuration directory. Steps stop at the first failure, returning false with a reason in
 * `error` when the caller passed one, and undo nothing already done. The registered uninstall step
 * is the one piece of state kept between calls, so it must be set before uninstall() runs.
 */
#include "zandrel/setup.h"

#include "zandrel/appimage_env.h"
#include "zandrel/datadirs.h"
#include "zandrel/desktop_entry.h"
#include "zandrel/fileio.h"
#include "zandrel/hostroot.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

namespace {

QByteArray enc(const QString& p)
{
    return QFile::encodeName(p);
}

// Always returns false, so a caller can report and leave in one statement. A non-zero `err` adds
// the system's reason: "cannot remove /x" with ENOENT becomes "cannot remove /x: No such file or
// directory". With 0 the text stands alone.
bool fail(QString* error, const QString& what, int err = 0)
{
    if (error) {
        *error = what;
        if (err)
            *error += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    }
    return false;
}

void say(const Options& opt, const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    if (opt.output) {
        opt.output->append(line);
        return;
    }
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Flushed at once because stdio text still buffered at a fork is copied into the child and
    // could be printed twice.
    std::fflush(stdout);
}

// True when something is at `path`, a dangling symbolic link included.
bool lexists(const QString& path)
{
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report a dangling link as
    // absent. The encoded temporary lives until the end of the full expression, so its pointer
    // stays valid during the call.
    return ::lstat(enc(path).constData(), &st) == 0;
}

bool make_dirs(const QString& dir, QString* error)
{
    if (paths::make_dirs(dir))
        return true;
    return fail(error, QStringLiteral("cannot create ") + dir, errno);
}

// Runs a desktop tool with its output discarded and its status ignored;
// false only when the tool is not available.
bool run_tool(const QStringList& args, const Options& opt, QString* error)
{
    // The database tool reads every entry: one that is no file would hold it
    // for its whole time-out.
    if (args.first() == QLatin1String("update-desktop-database"))
        if (const std::optional<QString> bad = desktop_entry::unreadable_entry(args.value(1))) {
            say(opt, QStringLiteral("not refreshing the desktop database: ") + *bad + QStringLiteral(" is no file"));
            // Skipping the refresh counts as success, so one odd entry does not make an install or
            // uninstall fail.
            return true;
        }
    runner::Options ro;
    ro.timeout_ms = opt.tool_timeout_ms;
    ro.die_with_parent = true;  // a refresh still running ends with the program
    const runner::Result r = runner::run(args, ro);
    if (!r.started)
        return fail(error, args.first() + QStringLiteral(" is not available"));
    return true;
}

// A plain word or path that needs no quoting anywhere.
bool plain(const QString& s)
{
    // Compiled once and kept. The "+" needs at least one character, so an empty string is not
    // plain; spaces, quotes, "$" and "%" are not in the set either.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    return re.match(s).hasMatch();
}

// The step lives in a function-local static, created at first use, so it can be registered even
// while other static objects are still being initialised.
UninstallStep& uninstall_step()
{
    static UninstallStep step;
    return step;
}

}  // namespace

bool remove_item(const QString& path, const Options& opt, QString* error)
{
    if (!lexists(path))
        return true;
    // ENOENT here means the item vanished after the check above, which is the wanted result. A
    // directory at `path` makes unlink fail and is reported.
    if (::unlink(enc(path).constData()) != 0 && errno != ENOENT)
        return fail(error, QStringLiteral("cannot remove ") + path, errno);
    say(opt, QStringLiteral("removed ") + path);
    return true;
}

void set_uninstall_step(UninstallStep step)
{
    uninstall_step() = std::move(step);
}

bool wants_uninstall(const QStringList& args)
{
    return args.contains(QStringLiteral("--uninstall"));
}

// Folds "set but empty" into "not set", so callers need to test only the optional.
std::optional<QString> appimage_path()
{
    const std::optional<QString> image = appimage_env::appimage();
    if (!image || image->isEmpty())
        return std::nullopt;
    return image;
}

QString data_dir()
{
    return paths::data_dir();
}

QString stable_link()
{
    return data_dir() + QLatin1Char('/') + STABLE_LINK_NAME;
}

QString applications_dir()
{
    return paths::home() + QStringLiteral("/.local/share/applications");
}

QString desktop_path()
{
    return applications_dir() + QStringLiteral("/zandrel.desktop");
}

QString autostart_path()
{
    return paths::home() + QStringLiteral("/.config/autostart/zandrel.desktop");
}

QString hicolor_dir()
{
    return paths::home() + QStringLiteral("/.local/share/icons/hicolor");
}

QString icon_path()
{
    return hicolor_dir() + QStringLiteral("/256x256/apps/zandrel.png");
}

QString icon_source()
{
    return datadirs::path(QStringLiteral("assets/icon.png"));
}

QString config_dir()
{
    return paths::home() + QStringLiteral("/.config/zandrel");
}

QString run_lock_path()
{
    return hostroot::path(QStringLiteral("/run/user/%1/zandrel.lock").arg(::getuid()));
}

// Only builds text: it does not check that the link exists, so install() makes the link before it
// writes entries that point to it.
QString exec_value()
{
    if (appimage_path())
        return desktop_entry::quote_exec_arg(stable_link());
    const QString program = paths::program_path();
    return program.isEmpty() ? QString() : desktop_entry::quote_exec_arg(program);
}

QByteArray desktop_contents(const QString& exec)
{
    return desktop_entry::build({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Zandrel")},
        {QStringLiteral("GenericName"), QStringLiteral("Hardware Monitor")},
        {QStringLiteral("Comment"), QStringLiteral("GPU and CPU thermal gauges for Linux gamers")},
        {QStringLiteral("Icon"), QStringLiteral("zandrel")},
        {QStringLiteral("Exec"), exec},
        {QStringLiteral("Terminal"), QStringLiteral("false")},
        {QStringLiteral("Categories"), QStringLiteral("Utility;System;Monitor;")},
        {QStringLiteral("Keywords"), QStringLiteral("temperature;thermal;gpu;cpu;ram;gauge;hardware;monitor;sensor;")},
        {QStringLiteral("StartupWMClass"), QStringLiteral("zandrel")},
        {QStringLiteral("StartupNotify"), QStringLiteral("false")},
    });
}

QByteArray autostart_contents(const QString& exec, bool enabled)
{
    // The size test rules out a bare pair of quotes, and mid() strips the outer quotes before the
    // check. "/opt/z/run" in quotes passes; "/opt/my app/run" in quotes does not, because of the
    // space.
    const bool quoted_plain = exec.size() > 2 && exec.startsWith(QLatin1Char('"'))
                              && exec.endsWith(QLatin1Char('"')) && plain(exec.mid(1, exec.size() - 2));
    QString line;
    if (plain(exec) || quoted_plain) {
        // For the quoted path "/opt/z/run" this gives bash -c 'sleep 8 && "/opt/z/run"'. It holds
        // together because a plain value contains no single quote that could end the script early.
        line = QStringLiteral("bash -c 'sleep 8 && ") + exec + QStringLiteral("'");
    } else {
        // The exec value is one complete Exec argument already; bash gets it
        // as $0 and runs it without reading it as script text.
        line = QStringLiteral("bash -c ") + desktop_entry::quote_exec_arg(QStringLiteral("sleep 8 && \"$0\""))
               + QLatin1Char(' ') + exec;
    }
    return desktop_entry::build({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Zandrel")},
        {QStringLiteral("Exec"), line},
        {QStringLiteral("Hidden"), enabled ? QStringLiteral("false") : QStringLiteral("true")},
        {QStringLiteral("X-GNOME-Autostart-enabled"), enabled ? QStringLiteral("true") : QStringLiteral("false")},
    });
}

// Tests presence only, without reading the entry, so a dangling link counts as existing.
bool autostart_exists()
{
    return lexists(autostart_path());
}

bool autostart_enabled()
{
    return desktop_entry::is_active(autostart_path());
}

bool set_autostart(bool on, QString* error)
{
    const QString exec = exec_value();
    // Checked before anything is written, so an unknown program path leaves the present entry as
    // it was.
    if (exec.isEmpty())
        return fail(error, QStringLiteral("cannot tell where the running program is"));
    const QString autostart = autostart_path();
    // Rewrites the whole entry from the current exec value, creating it if absent, even when
    // switching off. The write is tried only once the directory is there.
    return make_dirs(QFileInfo(autostart).absolutePath(), error)
        && desktop_entry::write(autostart, autostart_contents(exec, on), error);
}

bool refresh_appimage_link(const QString& target, QString* error)
{
    if (!make_dirs(data_dir(), error))
        return false;
    const QString link = stable_link();
    const QByteArray l = enc(link);
    // The old link has to go first, since symlink() fails with EEXIST on an occupied path. A real
    // directory there makes unlink fail, and the function stops without touching it.
    if (lexists(link) && ::unlink(l.constData()) != 0 && errno != ENOENT)
        return fail(error, QStringLiteral("cannot remove ") + link, errno);
    if (::symlink(enc(target).constData(), l.constData()) != 0)
        return fail(error, QStringLiteral("cannot link ") + link, errno);
    return true;
}

// Outside an AppImage this does nothing, and a link left from an earlier run stays.
void sync_appimage_link()
{
    if (const auto app = appimage_path())
        refresh_appimage_link(*app);
}

bool install(const Options& opt, QString* error)
{
    // 1. Icon.
    const QString icon = icon_path();
    if (!make_dirs(QFileInfo(icon).absolutePath(), error) || !fileio::copy(icon_source(), icon, error))
        return false;
    say(opt, QStringLiteral("icon      -> ") + icon);

    // 2. Stable link.
    if (const auto app = appimage_path()) {
        if (!refresh_appimage_link(*app, error))
            return false;
        say(opt, QStringLiteral("appimage  -> ") + stable_link());
    }

    // 3.-5. Entries.
    const QString exec = exec_value();
    if (exec.isEmpty())
        return fail(error, QStringLiteral("cannot tell where the running program is"));
    const QString apps = applications_dir();
    if (!make_dirs(apps, error) || !desktop_entry::write(desktop_path(), desktop_contents(exec), error))
        return false;
    say(opt, QStringLiteral("app entry -> ") + desktop_path());
    const QString autostart = autostart_path();
    // An entry the user switched off stays off.
    const bool kept_off = autostart_exists() && !autostart_enabled();
    // A missing entry is not "kept off": it is written like one that is on, so a first install
    // enables autostart. An existing entry that is on is rewritten, which picks up a changed exec
    // value.
    if (!kept_off) {
        if (!make_dirs(QFileInfo(autostart).absolutePath(), error)
            || !desktop_entry::write(autostart, autostart_contents(exec), error))
            return false;
        say(opt, QStringLiteral("autostart -> ") + autostart);
    }

    // 6.-7. Desktop caches.
    const QList<QStringList> tools = {
        {QStringLiteral("update-desktop-database"), apps},
        {QStringLiteral("gtk-update-icon-cache"), QStringLiteral("-f"), QStringLiteral("-t"), hicolor_dir()},
    };
    // Appends, so lists already collected stay. The "Done" lines below are then printed before any
    // tool has run, and a missing tool shows up only in the caller's later run_tools().
    if (opt.later)
        *opt.later += tools;
    else if (!run_tools(tools, opt, error))
        return false;

    say(opt, QString());
    say(opt, kept_off ? QStringLiteral("Done. Zandrel will appear in your app grid.")
                      : QStringLiteral("Done. Zandrel will appear in your app grid and auto-start on login."));
    return true;
}

bool run_tools(const QList<QStringList>& tools, const Options& opt, QString* error)
{
    // Empty lists are skipped because run_tool() takes the first element without checking.
    for (const QStringList& tool : tools)
        if (!tool.isEmpty() && !run_tool(tool, opt, error))
            return false;
    return true;
}

bool uninstall(const Options& opt, QString* error)
{
    // Tested first because calling an empty std::function throws. If the step fails, none of the
    // core's items have been touched yet.
    if (uninstall_step() && !uninstall_step()(opt, error))
        return false;
    const QString lock = opt.run_lock.isEmpty() ? run_lock_path() : opt.run_lock;
    for (const QString& p : {desktop_path(), autostart_path(), icon_path(), stable_link(), lock})
        if (!remove_item(p, opt, error))
            return false;

    // The configuration directory goes after the other items, so a failure on one of those leaves
    // the settings in place.
    const QString cfg = config_dir();
    struct stat st {};
    if (::lstat(enc(cfg).constData(), &st) == 0) {
        // A link is removed itself; a real directory with everything in it
        // (QDir removes links inside it without following them).
        errno = 0;
        const bool removed = S_ISDIR(st.st_mode) ? QDir(cfg).removeRecursively()
                                                 : ::unlink(enc(cfg).constData()) == 0;
        if (!removed)
            return fail(error, QStringLiteral("cannot remove ") + cfg, errno);
        say(opt, QStringLiteral("removed ") + cfg);
    }

    // Runs here directly, after the app entry is gone; unlike install(), uninstall() does not look
    // at opt.later.
    if (!run_tool({QStringLiteral("update-desktop-database"), applications_dir()}, opt, error))
        return false;
    say(opt, QStringLiteral("Done."));
    return true;
}

bool main(const QStringList& args, const Options& opt, QString* error)
{
    if (wants_uninstall(args))
        return uninstall(opt, error);
    return install(opt, error);
}

}  // namespace setup
