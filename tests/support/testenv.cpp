/*
 * Gives tests a private world: a temporary base directory, environment variables that point the
 * program into it, and shell scripts standing in for system tools. prepare() must run first, since
 * the paths used here derive from the base it creates; fresh() then moves to a new case directory
 * with its own home. The capture and PATH classes change process-wide state in their constructors
 * and put it back in their destructors, so nested ones must end in reverse order. The child,
 * thread and kill helpers bound their waits, so that a hang becomes a failed result.
 */
#include "support/testenv.h"

#include "zandrel/appimage_env.h"
#include "zandrel/paths.h"
#include "zandrel_pro/first_run.h"
#include "zandrel_pro/safety_ack.h"
#include "zandrel_pro/ui/link_utils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

namespace {

std::unique_ptr<QTemporaryDir> g_base;
QString g_root;
// Shared by fresh() and StderrCapture, so case numbers can skip, but no name is used twice under
// the base.
int g_counter = 0;

void set(const char* name, const QString& value)
{
    qputenv(name, value.toLocal8Bit());
}

void reset_appimage()
{
    qunsetenv("APPIMAGE");
    qunsetenv("APPDIR");
    appimage_env::set_program_path(QString());
}

void reset_fake_hardware()
{
    qunsetenv("ZANDREL_FAKE_NVML");
    qunsetenv("ZANDREL_FAKE_NVML_LOG");
    qunsetenv("ZANDREL_HOST_ROOT");
    qunsetenv("ZANDREL_SYSFS_ROOT");
}

// This test process's mark in the environment of everything it starts.
QByteArray* g_run_token = nullptr;

// prepare() registers this once g_base exists, so at exit it runs before g_base removes the
// directory: marked processes are killed before their files go. The token is never deleted, which
// keeps it readable here.
void end_marked_at_exit()
{
    if (g_run_token)
        kill_marked(RUN_VARIABLE, *g_run_token);
}

}  // namespace

void prepare()
{
    g_base = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zandrel-test-XXXXXX"));
    // Whatever this process starts (and whatever that starts) carries the
    // mark; what is still running when the tests end is ended with them.
    g_run_token = new QByteArray(QFile::encodeName(g_base->path()));
    qputenv(RUN_VARIABLE, *g_run_token);
    std::atexit(end_marked_at_exit);
    QDir().mkpath(bin_dir());
    // The fake tools' directory goes in front of the inherited PATH: a fake hides the real tool of
    // that name, and tools without a fake are still found.
    const QByteArray path = qgetenv("PATH");
    set("PATH", bin_dir() + QLatin1Char(':') + QString::fromLocal8Bit(path));
    qputenv("ZANDREL_TEST", "1");
    set("ZANDREL_SYSTEM_TOOL_DIRS", bin_dir());
    // Every Pro window checks for updates at start: in a test (and in the
    // program a test starts) the check goes to a port where nothing listens.
    qputenv("ZANDREL_UPDATE_URL", "https://127.0.0.1:9/version.json");
    // A fake browser opener or xdg-mime is given the hang bound to end,
    // in place of the link helpers' watch of one or two seconds.
    qputenv("ZANDREL_LINK_WAIT_MS", QByteArray::number(HANG_MS));
    // A platform chosen by the caller is kept, so the tests can also be run on a real display.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No session bus, and never the user's. On X11 Qt's accessibility
    // bridge asks for the session bus at a window's first text; without an
    // address libdbus forks a child to launch a bus, and under
    // AddressSanitizer that child of a process with threads can hang on the
    // allocator's lock before its exec, and the GUI thread with it, waiting
    // for its answer. An address where nothing listens answers at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zandrel-test-session-bus");
#ifdef ZANDREL_FAKE_NVML_LIB
    qputenv("ZANDREL_NVML_LIB", ZANDREL_FAKE_NVML_LIB);
#endif
    fresh();
}

QString bin_dir()
{
    return g_base->path() + QStringLiteral("/bin");
}

// Earlier case directories stay until the base is removed. Fake tools live in the base, not in the
// case, so they outlast this call until clear_fake_tools() removes them.
QString fresh()
{
    g_root = g_base->path() + QStringLiteral("/case%1").arg(++g_counter);
    const QString home = g_root + QStringLiteral("/home");
    const QString run = g_root + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkpath(run);
    // Owner-only access, as the XDG specification demands of a runtime directory.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    set("HOME", home);
    set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    set("XDG_RUNTIME_DIR", run);
    reset_fake_hardware();
    reset_appimage();
    return g_root;
}

QString root()
{
    return g_root;
}

// A second call with the same name replaces the script, since write_file() truncates.
void fake_tool(const QString& name, const QString& script_body)
{
    const QString p = bin_dir() + QLatin1Char('/') + name;
    write_file(p, ("#!/bin/sh\n" + script_body + "\n").toUtf8());
    QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void clear_fake_tools()
{
    QDir d(bin_dir());
    for (const QString& f : d.entryList(QDir::Files))
        d.remove(f);
}

// Sets both variables and the program path to agree with each other; the program itself is not
// created. The next fresh() undoes all three.
QString as_appimage(const QString& image)
{
    const QString appdir = g_root + QStringLiteral("/appdir");
    QDir().mkpath(appdir + QStringLiteral("/usr/bin"));
    qputenv("APPDIR", QFile::encodeName(appdir));
    qputenv("APPIMAGE", QFile::encodeName(image));
    appimage_env::set_program_path(appdir + QStringLiteral("/usr/bin/zandrel-pro"));
    return appdir;
}

QString fixtures()
{
    return QStringLiteral(ZANDREL_FIXTURES_DIR);
}

QString program()
{
    return QStringLiteral(ZANDREL_BINARY);
}

bool write_file(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

bool plant(const QString& path, const QString& kind, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray p = QFile::encodeName(path);
    if (kind == QLatin1String("file"))
        return write_file(path, content);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(p.constData(), 0600) == 0;
    if (kind == QLatin1String("zero"))
        return ::symlink("/dev/zero", p.constData()) == 0;
    // The inner directory makes the planted one non-empty, so a plain rmdir() or unlink() on it
    // fails.
    if (kind == QLatin1String("dir"))
        return QDir().mkpath(path + QStringLiteral("/inside"));
    // For "missing" only the parent directory is made and that counts as success; an unknown kind
    // gives false.
    return kind == QLatin1String("missing");
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool alive(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    // Signal 0 also succeeds for a zombie, so the state letter decides. The process name stands in
    // parentheses and may itself contain ")", hence the last one is sought: in "42 (a) b) Z 1" the
    // letter is two characters after it. An unreadable stat counts as alive.
    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) != "Z";
}

// PATH is replaced, not extended, so a tool without a fake is not found through it. BROWSER is
// remembered only if it was set, which lets the destructor tell unset from empty.
FakeToolsOnly::FakeToolsOnly() : _path(qgetenv("PATH"))
{
    if (qEnvironmentVariableIsSet("BROWSER"))
        _browser = qgetenv("BROWSER");
    qputenv("PATH", QFile::encodeName(bin_dir()));
    qunsetenv("BROWSER");
}

FakeToolsOnly::~FakeToolsOnly()
{
    qputenv("PATH", _path);
    if (_browser)
        qputenv("BROWSER", *_browser);
    else
        qunsetenv("BROWSER");
}

PlantedTools::PlantedTools(const QStringList& names) : _path(qgetenv("PATH"))
{
    const QString dir = g_root + QStringLiteral("/planted");
    _log = dir + QStringLiteral("/ran");
    for (const QString& name : names) {
        const QString p = dir + QLatin1Char('/') + name;
        // Each run appends its name and arguments: a planted "foo" called with "a b" logs "foo a
        // b". The first run creates the log, so ran() need only check that it exists.
        write_file(p, ("#!/bin/sh\necho \"" + name + " $*\" >> '" + _log + "'\nexit 0\n").toUtf8());
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(dir) + ':' + _path);
}

PlantedTools::~PlantedTools()
{
    qputenv("PATH", _path);
}

bool PlantedTools::ran() const
{
    return QFileInfo::exists(_log);
}

StderrCapture::StderrCapture()
{
    // Text buffered so far is flushed to the old target before the switch. Redirecting descriptor
    // 2 itself also catches direct writes and the output of child processes.
    _file = g_base->path() + QStringLiteral("/stderr-%1.txt").arg(++g_counter);
    ::fflush(stderr);
    _saved = ::dup(2);
    const int fd = ::open(_file.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture()
{
    ::fflush(stderr);
    ::dup2(_saved, 2);
    ::close(_saved);
}

QString StderrCapture::text() const
{
    ::fflush(stderr);
    return QString::fromUtf8(read_file(_file));
}

std::optional<QByteArray> in_child(const std::function<QByteArray()>& work)
{
    return in_child(HANG_MS, work);
}

// Runs work() in a forked child and reads its result through a pipe until end of file. Nothing is
// returned on a timeout, a crash or a non-zero exit, while an empty array is a valid result.
// Close-on-exec keeps programs started by work() from holding the pipe open and delaying that end;
// the flushes keep buffered text from being copied into the child and printed twice.
std::optional<QByteArray> in_child(int timeout_ms, const std::function<QByteArray()>& work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    ::fflush(stdout);
    ::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::setpgid(0, 0);  // what it starts goes with it
        ::close(fds[0]);
        // The child leaves through _exit() alone: a normal exit would run the parent's exit
        // handlers here, killing marked processes and removing the shared base directory.
        const QByteArray out = work();
        qsizetype off = 0;
        while (off < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + off, static_cast<size_t>(out.size() - off));
            if (n <= 0)
                ::_exit(2);
            off += n;
        }
        ::_exit(0);
    }
    // From here each return path ends and collects the child. The parent's write end must be
    // closed as well, or read() would never report end of file.
    OwnedChild child(pid);
    ::close(fds[1]);
    const QDeadlineTimer bound(timeout_ms);
    QByteArray out;
    bool finished = false;
    for (;;) {
        const qint64 left = bound.remainingTime();
        if (left == 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the remaining time at the top of
        // the loop decides whether to stop.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        finished = n == 0;
        if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    if (!finished)
        return std::nullopt;  // the owner kills it
    // End of file only shows that the write end closed, which a crash does too; the exit status
    // tells whether the output is complete.
    const std::optional<int> status = child.wait();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    return out;
}

namespace {

// Kept as globals because the hook is a plain function pointer and carries no state. A second
// KillOnceWritten overwrites the file and ending of the first.
QString g_kill_after_file;
QByteArray g_kill_after_ending;

// Holds the signal back until the file ends with the expected bytes, looking every 5 ms. At the
// bound the signal is sent anyway, so the process is not left running.
int kill_once_written(pid_t pid, int sig)
{
    const QDeadlineTimer bound(HANG_MS);
    while (!read_file(g_kill_after_file).endsWith(g_kill_after_ending) && !bound.hasExpired())
        ::usleep(5000);
    return ::kill(pid, sig);
}

}  // namespace

KillOnceWritten::KillOnceWritten(const QString& file, const QByteArray& ending)
{
    g_kill_after_file = file;
    g_kill_after_ending = ending;
    _old = runner::set_kill_function(&kill_once_written);
}

KillOnceWritten::~KillOnceWritten()
{
    runner::set_kill_function(_old);
}

runner::Result run_tool(const QStringList& args, runner::Options opt)
{
    // Replaces whatever timeout the caller put in the options.
    opt.timeout_ms = HANG_MS;
    return runner::run(args, opt);
}

bool returns_within_bound(std::function<void()> work)
{
    // Shared with the thread, which may outlive this call. After a false result work() is still
    // running, so whatever it refers to must stay valid.
    auto done = std::make_shared<QSemaphore>();
    std::thread([work = std::move(work), done] {
        work();
        done->release();
    }).detach();
    return done->tryAcquire(1, HANG_MS);
}

void mark_notices_seen(const QString& config_dir)
{
    const QString dir = config_dir.isEmpty() ? paths::config_dir() : config_dir;
    QDir().mkpath(dir);
    // Only the file name of each sentinel path is used, so the markers can be put in a directory
    // other than the current configuration's.
    for (const OneTimeNotice* notice : {&pro_first_run::NOTICE, &safety_ack::NOTICE, &link_utils::NO_BROWSER_NOTICE})
        write_file(dir + QLatin1Char('/') + QFileInfo(notice->sentinel_path()).fileName(), QByteArray());
}

QString fake_nvml(const QByteArray& config)
{
    const QString p = g_root + QStringLiteral("/nvml.conf");
    write_file(p, config);
    set("ZANDREL_FAKE_NVML", p);
    return p;
}

QString fake_nvml_log()
{
    // An earlier log of this case is removed, so that what is read later was written after this
    // call.
    const QString p = g_root + QStringLiteral("/nvml.log");
    QFile::remove(p);
    set("ZANDREL_FAKE_NVML_LOG", p);
    return p;
}

QString host(const QString& name)
{
    return fixtures() + QStringLiteral("/hosts/") + name;
}

// Sets or clears the fake NVML variable, so a fake_nvml() meant to override the host's must come
// after this call. Clearing it keeps a previous host's GPU file from showing up on one that has
// none.
QString use_host(const QString& name)
{
    const QString h = host(name);
    set("ZANDREL_HOST_ROOT", h);
    set("ZANDREL_SYSFS_ROOT", h + QStringLiteral("/sys/class/drm"));
    const QString conf = h + QStringLiteral("/nvml.conf");
    if (QFileInfo::exists(conf))
        set("ZANDREL_FAKE_NVML", conf);
    else
        qunsetenv("ZANDREL_FAKE_NVML");
    return h;
}

}  // namespace testenv
