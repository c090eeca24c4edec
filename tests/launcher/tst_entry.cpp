// The whole program's start as a user meets it: the Pro instance guards with
// their boxes answered through ZANDREL_TEST_BOX_ANSWER, the relaunch, no
// display, the crash box's tombstone across a killed and a normal run, and
// the end by SIGTERM or SIGINT.
#include "support/testenv.h"

#include "launcher/lock_holder.h"
#include "zandrel_pro/crash_box.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray ALREADY_RUNNING = "Zandrel Pro is already running.\nCheck your system tray or taskbar.\n";
const QByteArray FREE_APP =
    "Zandrel (free) is already running.\n\nPro cannot start while the free app is open: they share the same "
    "sensor loop and window.\n\nClose the free app from its system tray, then relaunch Pro.\nIf you installed the "
    "free app via Flatpak or your package manager and no longer need it, you can uninstall it: Pro includes all "
    "free features.\n";

QProcessEnvironment base_env(const QString& answer = "cancel")
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // With shared OpenGL contexts the offscreen platform opens the X display
    // when one answers; a short-lived Xvfb of another test (:0 when free)
    // would take the program down with it. No server runs at this one.
    env.insert("DISPLAY", ":7346");
    if (!answer.isEmpty())
        env.insert("ZANDREL_TEST_BOX_ANSWER", answer);
    return env;
}

// The program, ended (with the copy it forked, if any) when the case ends.
std::unique_ptr<testenv::OwnedProcess> start(const QStringList& args, const QProcessEnvironment& env,
                                             const QString& program = testenv::program())
{
    auto p = std::make_unique<testenv::OwnedProcess>();
    p->setProcessEnvironment(env);
    p->start(program, args);
    return p;
}

std::unique_ptr<testenv::OwnedProcess> hold(const QString& lock)
{
    auto p = std::make_unique<testenv::OwnedProcess>();
    p->start("flock", {"-o", lock, "sleep", "600"});
    return p;
}

QString run_dir()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
}

// Whether nobody holds the lock on `path` (a probe that takes it and lets
// it go at once).
bool lock_is_free(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// What a started program has printed so far, both channels.
QString printed(QProcess& p)
{
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

bool holds(const QProcess& p, const QString& lock)
{
    return lock_holder::lock_holder_pid(lock).value_or(-1) == p.processId();
}

QString config_file()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/zandrel/config.yaml";
}

// The parent of process `pid` (0 when it is gone).
pid_t parent_of(pid_t pid)
{
    // The name in the stat line is in parentheses and may hold spaces.
    const QByteArray stat = testenv::read_file(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 1 ? static_cast<pid_t>(rest[1].toInt()) : 0;
}

// Copies of the program whose HOME is this case's. A child the running copy
// is starting a tool in shows the program's file until its exec (longer on a
// loaded machine, or for a tool that is not installed); it is not a copy.
QList<pid_t> running_copies()
{
    QList<pid_t> found;
    const QByteArray home = "HOME=" + qgetenv("HOME");
    const QString exe = QFileInfo(testenv::program()).canonicalFilePath();
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        if (QFileInfo("/proc/" + d + "/exe").symLinkTarget() != exe)
            continue;
        if (testenv::read_file("/proc/" + d + "/environ").split('\0').contains(home))
            found << static_cast<pid_t>(d.toInt());
    }
    QList<pid_t> out;
    for (const pid_t pid : found)
        if (!found.contains(parent_of(pid)))
            out << pid;
    return out;
}

// The crash box's files (in the home directory, whatever XDG_DATA_HOME says).
QString box_file(const QString& name)
{
    return QDir::homePath() + "/.local/share/zandrel/" + name;
}

// The running program has had its first reading: the crash box writes its
// rolling file at the first one, and the Sessions panel has passed the same
// reading to the session tracker before.
void first_reading_arrived()
{
    QTRY_VERIFY(QFileInfo::exists(box_file("crash_rolling.json")));
}

// A run that ended as a Quit ends it: status 0, the crash box's tombstone
// and rolling file gone, one session stored. (The wait only keeps a hung
// program from hanging the test.)
void ended_cleanly(QProcess& p)
{
    QVERIFY(p.waitForFinished(testenv::HANG_MS));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(box_file("running.lock")));
    QVERIFY(!QFileInfo::exists(box_file("crash_rolling.json")));
    const QStringList sessions =
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/zandrel/sessions").entryList({"session_*.json"}, QDir::Files);
    QCOMPARE(sessions.size(), 1);
}

// The permission bits of `path`.
int mode(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A fixture machine and settings that skip the first-run choice.
void use_fixture_host()
{
    testenv::use_host("ryzen-radeon");
    QVERIFY(testenv::write_file(config_file(), "gpu_backend: amdgpu\ngpu_card: card0\nfirst_run_done: true\n"
                                               "tray_warning_shown: true\n"));
}

}  // namespace

class TestEntry : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        testenv::mark_notices_seen();
    }
    void cleanup() { testenv::clear_fake_tools(); }

    // The second start ends at the Pro lock: status 0, the box's text and
    // nothing else, no copy left in the background, and the running
    // instance's lock file as it was. A first run in the background holds
    // the Pro lock through its forked child.
    void second_start_ends_before_the_fork_data()
    {
        QTest::addColumn<bool>("foreground");
        QTest::newRow("first in the foreground") << true;
        QTest::newRow("first in the background") << false;
    }
    void second_start_ends_before_the_fork()
    {
        QFETCH(bool, foreground);
        const QString pro_lock = run_dir() + "/zandrel-pro.lock";
        auto first = start(foreground ? QStringList{"--foreground"} : QStringList{}, base_env());
        const QByteArray taker = QByteArray::number(first->processId());
        if (!foreground) {
            QVERIFY(first->waitForFinished(testenv::HANG_MS));
            QCOMPARE(first->exitCode(), 0);
        }
        QTRY_VERIFY(QFileInfo::exists(config_file()) && running_copies().size() == 1);
        const pid_t running = running_copies().front();
        QVERIFY(lock_holder::lock_holder_pid(run_dir() + "/zandrel.lock").value_or(0) == running);
        // The id of the process that took the lock (before any fork).
        QCOMPARE(testenv::read_file(pro_lock), taker);

        auto second = start({}, base_env("accept"));
        QVERIFY(second->waitForFinished(testenv::HANG_MS));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(second->readAllStandardError(), ALREADY_RUNNING);
        QCOMPARE(running_copies(), QList<pid_t>{running});
        QCOMPARE(testenv::read_file(pro_lock), taker);
        ::kill(running, SIGKILL);
        QTRY_VERIFY(running_copies().isEmpty());
    }

    // A core lock file that nobody holds: no box, the program starts and
    // takes both locks.
    void unheld_core_lock_gives_no_box()
    {
        QVERIFY(testenv::write_file(run_dir() + "/zandrel.lock", ""));
        auto p = start({"--foreground"}, base_env());
        QTRY_VERIFY(holds(*p, run_dir() + "/zandrel.lock"));
        QVERIFY(holds(*p, run_dir() + "/zandrel-pro.lock"));
        const QByteArray err = p->readAllStandardError();
        QVERIFY2(!err.contains("already running"), err.constData());
        p->end();
    }

    // A core lock held by a program that is neither edition: the guard lets
    // the start go on and the core's own lock ends it quietly.
    void core_lock_of_another_program()
    {
        const QString lock = run_dir() + "/zandrel.lock";
        QVERIFY(testenv::write_file(lock, ""));
        QDir().mkpath(testenv::root() + "/n");
        QVERIFY(QFile::link(lock, testenv::root() + "/n/l"));
        testenv::OwnedProcess holder;
        holder.setWorkingDirectory(testenv::root() + "/n");
        holder.start("flock", {"-o", "l", "sleep", "600"});
        QVERIFY(holder.state() == QProcess::Running);
        QTRY_VERIFY(holds(holder, lock));

        auto p = start({"--foreground"}, base_env());
        QVERIFY(p->waitForFinished(testenv::HANG_MS));
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(p->readAllStandardError().contains("[Zandrel] Already running, exiting.\n"));
        QCOMPARE(holder.state(), QProcess::Running);
        holder.end();
    }

    void base_edition_running_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("appimage");  // the program file of the relaunch
        QTest::newRow("cancel") << "cancel" << "";
        QTest::newRow("close and relaunch") << "accept" << "relaunched";
        QTest::newRow("relaunch fails") << "accept" << "missing";
    }
    void base_edition_running()
    {
        QFETCH(QString, answer);
        QFETCH(QString, appimage);
        const QString lock = run_dir() + "/zandrel.lock";
        QVERIFY(testenv::write_file(lock, ""));
        auto holder = hold(lock);
        QTRY_VERIFY(holds(*holder, lock));

        // The relaunched program stands in for this one and writes down the
        // arguments it was given.
        const QString got_args = testenv::root() + "/args";
        const QString program = testenv::root() + "/" + appimage;
        if (appimage == "relaunched") {
            QVERIFY(testenv::write_file(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                                     + got_args.toUtf8() + "'\n"));
            QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        QProcessEnvironment env = base_env(answer);
        if (!appimage.isEmpty()) {
            // Run from an image: the program lies below its mount.
            env.insert("APPIMAGE", program);
            env.insert("APPDIR", QFileInfo(testenv::program()).absolutePath());
        }
        // Qt's own options too: the box's Qt application must not eat them.
        const QStringList args{"--foreground", "-platform", "offscreen", "--app-id", "a b"};
        auto p = start(args, env);
        QVERIFY(p->waitForFinished(testenv::HANG_MS));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        const QByteArray err = p->readAllStandardError();
        QVERIFY2(err.startsWith(FREE_APP), err.constData());

        if (answer == "cancel") {
            QCOMPARE(p->exitCode(), 0);
            QCOMPARE(holder->state(), QProcess::Running);
        } else {
            QVERIFY(holder->waitForFinished(testenv::HANG_MS));
            QCOMPARE(holder->exitStatus(), QProcess::CrashExit);  // SIGTERM
            if (appimage == "relaunched") {
                QCOMPARE(p->exitCode(), 0);
                QCOMPARE(QString::fromUtf8(testenv::read_file(got_args)), args.join('\n') + '\n');
            } else {
                QCOMPARE(p->exitCode(), 1);
                QCOMPARE(err.mid(FREE_APP.size()),
                         "[Zandrel] Cannot relaunch " + program.toUtf8() + ": No such file or directory\n");
            }
        }
        holder->end();
    }

    // No display to show a box on: its text on standard error and the status
    // the box would have ended with, never an abort.
    void box_without_display_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("Pro lock") << "zandrel-pro.lock" << ALREADY_RUNNING;
        QTest::newRow("base edition") << "zandrel.lock" << FREE_APP;
    }
    void box_without_display()
    {
        QFETCH(QString, held);
        QFETCH(QByteArray, text);
        const QString lock = run_dir() + "/" + held;
        QVERIFY(testenv::write_file(lock, ""));
        auto holder = hold(lock);
        QTRY_VERIFY(holds(*holder, lock));
        QProcessEnvironment env = base_env(QString());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", ":7345");  // no X server there
        auto p = start({"--foreground"}, env);
        QVERIFY(p->waitForFinished(testenv::HANG_MS));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QCOMPARE(p->readAllStandardError(), text);
        QCOMPARE(holder->state(), QProcess::Running);
        holder->end();
    }

    // A first start (no menu entry yet) whose desktop tools never answer:
    // the window comes up while the first of them still runs (they refresh
    // the desktop's caches off the GUI thread, after the entries are
    // written); SIGTERM ends the program as cleanly as ever, and the tool
    // with it, and so does kill -9.
    void first_start_does_not_wait_on_desktop_tools_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("kill -9") << int(SIGKILL);
    }
    void first_start_does_not_wait_on_desktop_tools()
    {
        QFETCH(int, signo);
        use_fixture_host();
        const QString started = testenv::root() + "/tools";
        for (const char* tool : {"update-desktop-database", "gtk-update-icon-cache"})
            testenv::fake_tool(tool, QStringLiteral("echo $$ >> '%1'\nexec sleep %2").arg(started).arg(2 * testenv::HANG_MS / 1000));
        QProcessEnvironment env = base_env();
        const QString fifo = testenv::root() + "/control";
        QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
        env.insert("ZANDREL_CONTROL_FIFO", fifo);
        auto p = start({"--foreground"}, env, QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER));
        // The helper writes the window's texts once the window shows.
        const QString shown = testenv::root() + "/shown";
        QFile control(fifo);
        QVERIFY(control.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        control.write("texts " + shown.toUtf8() + "\n");
        QTRY_VERIFY(QFileInfo::exists(shown));
        QVERIFY(QFileInfo::exists(QDir::homePath() + "/.local/share/applications/zandrel.desktop"));
        // The first tool runs, the second waits for it: neither held the window.
        QTRY_VERIFY(!testenv::read_file(started).isEmpty());
        const QList<QByteArray> tools = testenv::read_file(started).trimmed().split('\n');
        QCOMPARE(tools.size(), 1);
        const pid_t tool = static_cast<pid_t>(tools.front().toInt());
        QVERIFY(testenv::alive(tool));
        first_reading_arrived();

        ::kill(static_cast<pid_t>(p->processId()), signo);
        if (signo == SIGTERM)
            ended_cleanly(*p);
        else
            QVERIFY(p->waitForFinished(testenv::HANG_MS));
        QTRY_VERIFY(!testenv::alive(tool));
        QCOMPARE(testenv::read_file(started).trimmed().split('\n').size(), 1);  // the second never started
    }

    // Without a runtime directory, under umask 022: the lock folder
    // (~/.cache/zandrel) is 0700 and both lock files are 0600, so no other
    // user can open them, let alone take their lock.
    void lock_files_are_private()
    {
        use_fixture_host();
        QProcessEnvironment env = base_env();
        env.remove("XDG_RUNTIME_DIR");
        auto p = std::make_unique<testenv::OwnedProcess>();
        p->setProcessEnvironment(env);
        p->setChildProcessModifier([] { ::umask(022); });
        p->start(testenv::program(), {"--foreground"});
        const QString dir = QDir::homePath() + "/.cache/zandrel";
        QTRY_VERIFY(holds(*p, dir + "/zandrel.lock"));
        QVERIFY(holds(*p, dir + "/zandrel-pro.lock"));
        QCOMPARE(mode(dir), 0700);
        QCOMPARE(mode(dir + "/zandrel-pro.lock"), 0600);
        QCOMPARE(mode(dir + "/zandrel.lock"), 0600);
        p->end();
    }

    // The lock folder and file as an earlier version left them (0755, 0644),
    // the file opened and locked by a process of another user who can pass
    // through the home: a start and --uninstall name that process and its
    // user on the terminal (and a start on its box) and end with status 1,
    // not "already running" and not after waiting for a copy to end; the
    // folder and the file are private from then on.
    void lock_held_by_another_user_is_named_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("Pro lock, start") << "zandrel-pro.lock" << QStringList{"--foreground"};
        QTest::newRow("Pro lock, --uninstall") << "zandrel-pro.lock" << QStringList{"--uninstall"};
        QTest::newRow("core lock, start") << "zandrel.lock" << QStringList{"--foreground"};
    }
    void lock_held_by_another_user_is_named()
    {
        QFETCH(QString, held);
        QFETCH(QStringList, args);
        const QString dir = QDir::homePath() + "/.cache/zandrel";
        const QString lock = dir + "/" + held;
        QVERIFY(QDir().mkpath(dir) && testenv::write_file(lock, ""));
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(lock).constData(), 0644) == 0);
        for (QString d = QDir::homePath() + "/.cache"; d.size() > 1; d = QFileInfo(d).path()) {
            ::chmod(QFile::encodeName(d).constData(), mode(d) | 0011);
            if (QFileInfo(d).path() == QDir::tempPath())
                break;
        }
        const passwd* other = ::getpwuid(65534);
        QVERIFY2(other && other->pw_name, "no user 65534 on this machine");
        const QString user = QString::fromLocal8Bit(other->pw_name);
        testenv::OwnedProcess holder;
        holder.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "flock", lock, "sleep", "600"});
        QTRY_VERIFY(holds(holder, lock));

        QProcessEnvironment env = base_env();
        env.remove("XDG_RUNTIME_DIR");
        auto p = std::make_unique<testenv::OwnedProcess>();
        p->setProcessEnvironment(env);
        p->setChildProcessModifier([] { ::umask(022); });
        p->start(testenv::program(), args);
        QVERIFY(p->waitForFinished(testenv::HANG_MS));
        const QByteArray err = p->readAllStandardError();
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 1);
        const QByteArray named = "The lock file " + lock.toUtf8() + " is held by process "
                                 + QByteArray::number(holder.processId()) + " of the user " + user.toUtf8();
        QVERIFY2(err.contains(named), err.constData());
        QVERIFY2(!err.contains("already running") && !err.contains("could not be ended"), err.constData());
        QVERIFY(!p->readAllStandardOutput().contains("removed"));
        QCOMPARE(mode(dir), 0700);
        QCOMPARE(mode(lock), 0600);
        QCOMPARE(holder.state(), QProcess::Running);
        holder.end();
    }

    // A killed run leaves its tombstone; the next start judges what it left
    // and arms the box again for itself.
    void killed_run_is_judged_at_the_next_start()
    {
        use_fixture_host();
        auto first = start({"--foreground"}, base_env());
        QTRY_VERIFY(testenv::read_file(box_file("running.lock")) == QByteArray::number(first->processId())
                    && QFileInfo::exists(config_file()));
        const qint64 killed = first->processId();
        first->kill();  // SIGKILL: no exit hooks
        QVERIFY(first->waitForFinished(testenv::HANG_MS));
        QCOMPARE(testenv::read_file(box_file("running.lock")), QByteArray::number(killed));
        // A child the killed copy was starting a tool in may hold its
        // instance locks until its exec: the next start comes once nothing
        // holds them, as it would for a user, or it would rightly say
        // "already running".
        QTRY_VERIFY(running_copies().isEmpty() && lock_is_free(run_dir() + "/zandrel-pro.lock")
                    && lock_is_free(run_dir() + "/zandrel.lock"));

        // What the killed run's last flush held: a GPU at 91 °C.
        const double now = static_cast<double>(::time(nullptr));
        QVERIFY(testenv::write_file(box_file("crash_rolling.json"),
                                    CrashBlackBox::to_json({{now - 2, 60, 91, 10, 20, 30}, {now - 1, 61, 90, 11, 21, 31}})));

        auto second = start({"--foreground"}, base_env());
        const QByteArray second_pid = QByteArray::number(second->processId());
        (void)QTest::qWaitFor(
            [&] {
                return testenv::read_file(box_file("running.lock")) == second_pid
                       || second->state() == QProcess::NotRunning;
            },
            testenv::HANG_MS);
        const QString said = printed(*second);
        QVERIFY2(second->state() != QProcess::NotRunning,
                 qPrintable(QStringLiteral("the next start ended with status %1; it printed:\n%2")
                                .arg(second->exitCode())
                                .arg(said)));
        QVERIFY2(testenv::read_file(box_file("running.lock")) == second_pid,
                 qPrintable("the next start wrote no running.lock; it printed:\n" + said));
        const QStringList dumps = QDir(box_file("crashes")).entryList({"crash_*.json"}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        QVERIFY(!QFileInfo::exists(box_file("crash_rolling.json")));
        second->end();
    }

    // A run that ends normally removes its tombstone and rolling file, and
    // stores the session it recorded.
    void normal_quit_leaves_no_tombstone()
    {
        use_fixture_host();
        QProcessEnvironment env = base_env();
        const QString quit = testenv::root() + "/quit";
        env.insert("ZANDREL_QUIT_FILE", quit);
        auto p = start({"--foreground"}, env, QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER));
        QTRY_VERIFY(QFileInfo::exists(box_file("running.lock")) && QFileInfo::exists(config_file()));
        first_reading_arrived();
        QVERIFY(testenv::write_file(quit, ""));
        // Readings reach the session tracker through the Sessions panel; the
        // running session is stored at exit.
        ended_cleanly(*p);
    }

    // SIGTERM or SIGINT ends a run as cleanly as the Quit card: status 0,
    // the tombstone and rolling file gone, the session stored, and a
    // settings change still waiting for its debounced save (made just
    // before the signal) in the settings file.
    void signal_ends_the_run_cleanly_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("pending_change");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM, change not saved yet") << int(SIGTERM) << true;
    }
    void signal_ends_the_run_cleanly()
    {
        QFETCH(int, signo);
        QFETCH(bool, pending_change);
        use_fixture_host();
        QProcessEnvironment env = base_env();
        // The helper is the program with a way in to change a setting.
        const QString fifo = testenv::root() + "/control";
        QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
        env.insert("ZANDREL_CONTROL_FIFO", fifo);
        auto p = start({"--foreground"}, env,
                       pending_change ? QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER) : testenv::program());
        QTRY_VERIFY(QFileInfo::exists(box_file("running.lock")) && QFileInfo::exists(config_file()));
        first_reading_arrived();
        if (pending_change) {
            // The signal comes right after the change, long before its
            // debounced save would.
            QFile control(fifo);
            QVERIFY(control.open(QIODevice::WriteOnly));
            control.write("set temp_unit F\nraise " + QByteArray::number(signo) + "\n");
            control.close();
        } else {
            ::kill(static_cast<pid_t>(p->processId()), signo);
        }
        ended_cleanly(*p);
        if (QTest::currentTestFailed())
            return;
        if (pending_change)
            QVERIFY2(testenv::read_file(config_file()).contains("temp_unit: F"), testenv::read_file(config_file()));
        QVERIFY2(!p->readAllStandardError().contains("QThread: Destroyed"), "a thread destroyed while running");
    }

    // --uninstall while a copy runs (in the background, as a user starts
    // it): the terminal is told that the copy is ended first, the copy ends
    // as a Quit ends it (its session stored), then the uninstall removes
    // the program's files and says so.
    void uninstall_ends_the_running_copy_first()
    {
        use_fixture_host();
        auto first = start({}, base_env());
        QVERIFY(first->waitForFinished(testenv::HANG_MS));
        QCOMPARE(first->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(running_copies().size() == 1, testenv::HANG_MS);
        const pid_t running = running_copies().front();
        const auto end_copies = qScopeGuard([] {
            for (const pid_t pid : running_copies())
                ::kill(pid, SIGKILL);
        });
        first_reading_arrived();

        auto uninstall = start({"--uninstall"}, base_env("accept"));
        QVERIFY(uninstall->waitForFinished(testenv::HANG_MS));
        const QByteArray out = uninstall->readAllStandardOutput();
        QCOMPARE(uninstall->exitStatus(), QProcess::NormalExit);
        QVERIFY2(uninstall->exitCode() == 0, uninstall->readAllStandardError().constData());
        QVERIFY2(out.startsWith("Zandrel Pro is running (process " + QByteArray::number(running)
                                + "): ending it before uninstalling.\nIt has ended.\n"),
                 out.constData());
        QVERIFY2(out.contains("removed " + QDir::homePath().toUtf8() + "/.config/zandrel\n") && out.endsWith("Done.\n"),
                 out.constData());
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/.config/zandrel"));
        QVERIFY(running_copies().isEmpty());
        // The copy ended as a Quit ends it.
        QVERIFY(!QFileInfo::exists(box_file("running.lock")));
        const QStringList sessions =
            QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/zandrel/sessions").entryList({"session_*.json"}, QDir::Files);
        QCOMPARE(sessions.size(), 1);
    }

    // Under umask 077 nothing the program writes (settings, state, records,
    // lock files, desktop entries and their icons on a first start from an
    // AppImage) is open to group or others, neither while it runs nor after
    // it ended.
    void new_files_follow_the_umask()
    {
        use_fixture_host();
        for (const char* marker : {".safety_ack_shown", ".free_version_notice_shown", ".no_browser_notice_shown"})
            QVERIFY(testenv::write_file(QDir::homePath() + "/.config/zandrel/" + marker, ""));
        const QString image = testenv::root() + "/Zandrel-Pro.AppImage";
        QVERIFY(testenv::write_file(image, "#!/bin/sh\n"));
        // What the test put there is private too: only what the program
        // made is judged.
        for (QDirIterator it(testenv::root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            ::chmod(QFile::encodeName(path).constData(), it.fileInfo().isDir() ? 0700 : 0600);
        }
        QProcessEnvironment env = base_env();
        env.insert("APPIMAGE", image);
        env.insert("APPDIR", QFileInfo(testenv::program()).absolutePath());
        auto p = std::make_unique<testenv::OwnedProcess>();
        p->setProcessEnvironment(env);
        p->setChildProcessModifier([] { ::umask(077); });
        p->start(testenv::program(), {"--foreground"});
        QVERIFY(p->waitForStarted(testenv::HANG_MS));
        first_reading_arrived();
        // The first start from an image writes its menu entry and icons.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir::homePath() + "/.local/share/icons/hicolor/256x256/apps/zandrel-pro.png"),
                                 testenv::HANG_MS);

        const auto open_to_others = [] {
            QStringList found;
            for (QDirIterator it(testenv::root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                 QDirIterator::Subdirectories);
                 it.hasNext();) {
                const QString path = it.next();
                struct stat st {};
                if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
                    continue;
                if (st.st_mode & 077)
                    found << QStringLiteral("%1 %2").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')).arg(path);
            }
            return found;
        };
        QStringList found = open_to_others();
        QVERIFY2(found.isEmpty(), qPrintable("while it runs:\n" + found.join('\n')));
        for (const char* icon : {"48x48/apps/zandrel.png", "256x256/apps/zandrel.png", "256x256/apps/zandrel-pro.png"})
            QVERIFY2(QFileInfo::exists(QDir::homePath() + "/.local/share/icons/hicolor/" + icon), icon);

        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ended_cleanly(*p);
        found = open_to_others();
        QVERIFY2(found.isEmpty(), qPrintable("after its end:\n" + found.join('\n')));
    }

    // SIGTERM or SIGINT while the window is being built ends the start at
    // the build's next look, as a Quit ends a run (status 0, the tombstone
    // gone): the rest of the window is never built, so the freeze watchdog,
    // one of its last steps, never starts. The step that runs when the
    // signal comes is the GPU panel's name, held by the fake NVML until the
    // test lets it go.
    void signal_while_the_window_is_built_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signal_while_the_window_is_built()
    {
        QFETCH(int, signo);
        const QString host = testenv::use_host("intel-nvidia");
        const QString go = testenv::root() + "/go";
        const QString nvml = testenv::root() + "/nvml.conf";
        QVERIFY(testenv::write_file(nvml, testenv::read_file(host + "/nvml.conf") + "hold = " + go.toUtf8() + "\n"));
        qputenv("ZANDREL_FAKE_NVML", nvml.toLocal8Bit());
        QVERIFY(testenv::write_file(config_file(), "gpu_backend: nvml\ngpu_index: 0\nfirst_run_done: true\n"
                                                   "tray_warning_shown: true\n"));
        auto p = start({"--foreground"}, base_env());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(go + ".waiting"), testenv::HANG_MS);
        ::kill(static_cast<pid_t>(p->processId()), signo);
        QVERIFY(testenv::write_file(go, ""));
        QVERIFY(p->waitForFinished(testenv::HANG_MS));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(box_file("running.lock")));
        QVERIFY2(!QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + "/zandrel/freeze"),
                 "the build went on past the signal");
        QVERIFY2(!p->readAllStandardError().contains("QThread: Destroyed"), "a thread destroyed while running");
    }

    // The freeze watchdog runs in the program: a GUI thread held longer than
    // its threshold (20 s, checked every 5 s) leaves a freeze dump with the
    // stacks, and the run goes on to a normal end once the thread is free.
    void frozen_window_leaves_a_dump()
    {
        use_fixture_host();
        QProcessEnvironment env = base_env();
        const QString fifo = testenv::root() + "/control";
        QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
        env.insert("ZANDREL_CONTROL_FIFO", fifo);
        auto p = start({"--foreground"}, env, QStringLiteral(ZANDREL_ENTRY_QUIT_HELPER));
        QTRY_VERIFY(QFileInfo::exists(box_file("running.lock")) && QFileInfo::exists(config_file()));
        // Held until the dump is there, however long the watchdog takes.
        const QString release = testenv::root() + "/release";
        QFile control(fifo);
        QVERIFY(control.open(QIODevice::WriteOnly));
        control.write("block " + release.toUtf8() + "\n");
        control.close();
        const QDir dumps(qEnvironmentVariable("XDG_DATA_HOME") + "/zandrel/freeze");
        QTRY_VERIFY(!dumps.entryList({"freeze-*.log"}, QDir::Files).isEmpty());
        const QString dump = dumps.filePath(dumps.entryList({"freeze-*.log"}, QDir::Files).first());
        QTRY_VERIFY(testenv::read_file(dump).contains("GUI thread silent for"));
        QVERIFY(testenv::write_file(release, ""));
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(testenv::HANG_MS));  // once the held thread is free again
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
};

ZANDREL_TEST_MAIN(TestEntry)
#include "tst_entry.moc"
