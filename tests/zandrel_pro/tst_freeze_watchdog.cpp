#include "support/testenv.h"

#include "zandrel_pro/freeze_watchdog.h"
#include "zandrel_pro/stackdump.h"

#include <QDateTime>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZR_SANITIZED 1
#endif
#endif

// ---- functions whose frames the dumps must show ----------------------------
// Exported (the test binary is linked with its symbols in the dynamic table)
// and never inlined, so each one is a frame of its own with its own name.

// Holds the calling thread (a frozen GUI thread): runs `begin`, then waits
// until `done` says so (within the hang bound).
__attribute__((noinline)) void zr_test_block_gui(const std::function<void()>& begin, const std::function<bool()>& done)
{
    begin();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testenv::HANG_MS);
    while (!done() && std::chrono::steady_clock::now() < end)
        ::usleep(1000);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void zr_test_crash_segv()
{
    int* volatile p = nullptr;
    *p = 1;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void zr_test_crash_fpe()
{
    volatile int zero = 0;
    volatile int one = 1;
    volatile int r = one / zero;
    (void)r;
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void zr_test_crash_abort()
{
    std::abort();
}

__attribute__((noinline)) void zr_test_crash_ill()
{
    __builtin_trap();
}

volatile int zr_test_depth_limit = 0x7fffffff;  // never reached: the stack runs out first

__attribute__((noinline)) int zr_test_recurse(int depth)
{
    if (depth >= zr_test_depth_limit)
        return 0;
    volatile char pad[2048];
    pad[0] = static_cast<char>(depth);
    const int r = zr_test_recurse(depth + 1) + pad[0];
    asm volatile("" ::: "memory");
    return r;
}

namespace {

// A helper thread that sits in a wait until told to end.
class IdleThread {
public:
    IdleThread()
    {
        _thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "zr-test-idle");
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stop; });
        });
    }
    ~IdleThread()
    {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }

private:
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stop = false;
};

std::set<long> thread_ids(pid_t pid)
{
    std::set<long> ids;
    for (const QString& t : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(t.toLong());
    return ids;
}

bool has_thread_named(const QByteArray& name)
{
    for (long tid : thread_ids(::getpid())) {
        if (testenv::read_file(QStringLiteral("/proc/self/task/%1/comm").arg(tid)).trimmed() == name)
            return true;
    }
    return false;
}

// The text of one thread's section in a dump ("Thread <tid> ..." up to the
// next blank line), or an empty text.
QString section(const QString& dump, long tid)
{
    const QRegularExpression head(QStringLiteral("^Thread %1 \"").arg(tid), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = head.match(dump);
    if (!m.hasMatch())
        return {};
    const qsizetype end = dump.indexOf(QLatin1String("\n\n"), m.capturedStart());
    return dump.mid(m.capturedStart(), end < 0 ? -1 : end - m.capturedStart());
}

// ---- child processes ---------------------------------------------------------
// The test binary runs itself with ZR_WATCHDOG_CHILD naming a scenario; the
// scenario runs before main() and never returns.

[[noreturn]] void child_main(const std::string& mode)
{
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const QString dir = QString::fromLocal8Bit(qgetenv("ZR_WATCHDOG_DIR"));

    if (mode == "nodir") {
        double fake_now = 1000.0;
        FreezeWatchdog wd(dir, 20.0, 5.0, [&] { return fake_now; });
        wd.start_thread();
        fake_now += 100.0;
        struct sigaction usr1;
        ::sigaction(SIGUSR1, nullptr, &usr1);
        auto text = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
        const QString report = QStringLiteral("check=%1 thread=%2 usr1_default=%3 faultlog=%4")
                                   .arg(text(wd.check()), text(has_thread_named("zr-freeze-watch")),
                                        text(usr1.sa_handler == SIG_DFL), text(stackdump::fault_fd() >= 0));
        testenv::write_file(QString::fromLocal8Bit(qgetenv("ZR_WATCHDOG_OUT")), report.toUtf8());
        ::kill(::getpid(), SIGUSR1);  // default action: the process ends
        ::_exit(3);
    }

    FreezeWatchdog wd(dir, 20.0, 5.0);
    wd.start_thread();
    IdleThread idle;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    if (mode == "usr1") {
        testenv::write_file(dir + QStringLiteral("/ready"), "1");
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(testenv::HANG_MS);
        while (!QFile::exists(dir + QStringLiteral("/go")) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::_exit(QFile::exists(dir + QStringLiteral("/go")) ? 0 : 4);
    }
    if (mode == "segv")
        zr_test_crash_segv();
    else if (mode == "fpe")
        zr_test_crash_fpe();
    else if (mode == "abort")
        zr_test_crash_abort();
    else if (mode == "ill")
        zr_test_crash_ill();
    else if (mode == "overflow")
        zr_test_recurse(0);
    ::_exit(5);
}

struct ChildDispatch {
    ChildDispatch()
    {
        if (const char* mode = std::getenv("ZR_WATCHDOG_CHILD"))
            child_main(mode);
    }
} g_child_dispatch;

// The child leads a process group of its own (see testenv::OwnedChild).
pid_t spawn_child(const QString& mode, const QString& dir, const QString& out = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("ZR_WATCHDOG_CHILD=" + mode.toStdString());
    env.push_back("ZR_WATCHDOG_DIR=" + dir.toStdString());
    env.push_back("ZR_WATCHDOG_OUT=" + out.toStdString());
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, exe, nullptr, &attr, argv, envp.data());
    ::posix_spawnattr_destroy(&attr);
    return failed ? -1 : pid;
}

// The child's wait status, or -1 when it did not end within the hang bound
// (it is killed then; the owner kills it too when the case fails before).
int wait_child(testenv::OwnedChild& child)
{
    return child.wait().value_or(-1);
}

QStringList dumps(const QString& dir)
{
    QStringList names = QDir(dir).entryList({QStringLiteral("freeze-*.log")}, QDir::Files | QDir::CaseSensitive);
    names.sort();
    return names;
}

}  // namespace

class TestFreezeWatchdog : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    void defaultDirectory_data();
    void defaultDirectory();
    void checkDumpsOncePerStall();
    void pruneKeepsTen_data();
    void pruneKeepsTen();
    void stallsOfTheGuiThread();
    void usr1AppendsStacksAndGoesOn();
    void usr1LeavesBlockingCallsRunning();
    void fatalSignalLeavesFaultLog_data();
    void fatalSignalLeavesFaultLog();
    void uncreatableDirectory_data();
    void uncreatableDirectory();
    void silentThreadIsNamed();
    void destructionJoinsThread();
};

void TestFreezeWatchdog::defaultDirectory_data()
{
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected");  // relative to HOME, or absolute
    QTest::newRow("set") << QByteArray("/srv/data") << QStringLiteral("/srv/data/zandrel/freeze");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral(".local/share/zandrel/freeze");
    QTest::newRow("tilde") << QByteArray("~/d") << QStringLiteral("d/zandrel/freeze");
}

void TestFreezeWatchdog::defaultDirectory()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    qputenv("XDG_DATA_HOME", xdg);
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    const QString want = expected.startsWith(QLatin1Char('/')) ? expected : home + QLatin1Char('/') + expected;
    QCOMPARE(freeze_watchdog::default_directory(), want);
    QCOMPARE(FreezeWatchdog().directory(), want);
}

// One look at a time, on a clock the test moves: the threshold is inclusive,
// a stall gives one dump however long it lasts, a new beat arms the next one.
void TestFreezeWatchdog::checkDumpsOncePerStall()
{
    const QString dir = testenv::root() + QStringLiteral("/freeze");
    QVERIFY(QDir().mkpath(dir));
    double now = 100.0;
    FreezeWatchdog wd(dir, 20.0, 5.0, [&] { return now; });

    now = 119.9;
    QVERIFY(!wd.check());
    QVERIFY(dumps(dir).isEmpty());
    now = 120.0;
    QVERIFY(wd.check());
    QCOMPARE(dumps(dir).size(), 1);
    const QString first = dir + QLatin1Char('/') + dumps(dir).first();
    QVERIFY(QRegularExpression(QStringLiteral("^freeze-\\d{8}-\\d{6}-%1\\.log$").arg(::getpid()))
                .match(dumps(dir).first())
                .hasMatch());
    QCOMPARE(testenv::read_file(first).split('\n').first(), QByteArray("GUI thread silent for 20.0 s"));
    QFile::remove(first);

    now = 160.0;
    QVERIFY(!wd.check());  // same stall
    QVERIFY(dumps(dir).isEmpty());

    wd.heartbeat();  // at 160.0
    now = 180.25;     // ties round to even in the first line
    QVERIFY(wd.check());
    QCOMPARE(testenv::read_file(dir + QLatin1Char('/') + dumps(dir).first()).split('\n').first(),
             QByteArray("GUI thread silent for 20.2 s"));
}

void TestFreezeWatchdog::pruneKeepsTen_data()
{
    QTest::addColumn<int>("present");
    QTest::newRow("none") << 0;
    QTest::newRow("nine") << 9;
    QTest::newRow("ten") << 10;
    QTest::newRow("twelve") << 12;
}

void TestFreezeWatchdog::pruneKeepsTen()
{
    QFETCH(int, present);
    const QString dir = testenv::root() + QStringLiteral("/freeze");
    QStringList old;
    for (int i = 0; i < present; ++i)
        old << QStringLiteral("freeze-20200101-0000%1-77.log").arg(i, 2, 10, QLatin1Char('0'));
    // Created newest first, so that creation order and name order differ.
    for (auto it = old.crbegin(); it != old.crend(); ++it)
        QVERIFY(testenv::write_file(dir + QLatin1Char('/') + *it, "old\n"));
    const QStringList others{QStringLiteral("faulthandler.log"), QStringLiteral("freeze-notes.txt"),
                             QStringLiteral("aaa.log"), QStringLiteral("Freeze-20000101-000000-1.LOG")};
    for (const QString& o : others)
        QVERIFY(testenv::write_file(dir + QLatin1Char('/') + o, "keep\n"));

    double now = 0.0;
    FreezeWatchdog wd(dir, 1.0, 5.0, [&] { return now; });
    now = 5.0;
    QVERIFY(wd.check());

    const QStringList left = dumps(dir);
    const int kept_old = std::min(present, freeze_watchdog::MAX_DUMPS - 1);
    QCOMPARE(left.size(), kept_old + 1);
    QCOMPARE(left.mid(0, kept_old), old.mid(present - kept_old));  // the oldest went
    QVERIFY(left.last().startsWith(QStringLiteral("freeze-20")) && !old.contains(left.last()));
    for (const QString& o : others)
        QVERIFY2(QFile::exists(dir + QLatin1Char('/') + o), qPrintable(o));
}

// The real thing: a timer on this (GUI) thread, the watchdog thread polling,
// the GUI thread blocked twice in this file's own function. Only the clock
// is the test's: time passes when the test says so (inside the blocked
// function), so a busy machine that is slow to run the heartbeat timer or the
// watchdog thread never makes a stall of its own, nor misses one.
void TestFreezeWatchdog::stallsOfTheGuiThread()
{
    const QString dir = testenv::root() + QStringLiteral("/freeze");
    IdleThread idle;
    QObject window;
    std::atomic<double> now{1000.0};
    std::atomic<int> beats{0};  // clock reads on this thread: heartbeats
    const QThread* gui = QThread::currentThread();
    FreezeWatchdog wd(dir, 1.5, 0.05, [&] {
        if (QThread::currentThread() == gui)
            ++beats;
        return now.load();
    });
    wd.start(&window);
    QTest::qWait(300);  // the watchdog looks a few times: no stall
    QVERIFY(dumps(dir).isEmpty());

    // Silent for 2 s while held: one dump, taken while the thread is held
    // (held until the dump is written whole: every thread's section).
    const std::set<long> tids = thread_ids(::getpid());
    const auto stall = [&](qsizetype dumps_then) {
        const auto written = [&] {
            const QStringList names = dumps(dir);
            if (names.size() < dumps_then)
                return false;
            const QString text = QString::fromUtf8(testenv::read_file(dir + QLatin1Char('/') + names.last()));
            for (long tid : tids)
                if (section(text, tid).isEmpty())
                    return false;
            return text.endsWith(QLatin1String("\n\n"));
        };
        zr_test_block_gui([&] { now.store(now.load() + 2.0); }, written);
    };
    stall(1);
    QStringList names = dumps(dir);
    QCOMPARE(names.size(), 1);

    const QString dump = QString::fromUtf8(testenv::read_file(dir + QLatin1Char('/') + names.first()));
    QVERIFY2(dump.startsWith(QLatin1String("GUI thread silent for 2.0 s\n")), qPrintable(dump.left(200)));

    for (long tid : tids) {
        const QString sec = section(dump, tid);
        QVERIFY2(!sec.isEmpty(), qPrintable(QStringLiteral("no stack for thread %1\n%2").arg(tid).arg(dump)));
        QVERIFY2(sec.contains(QLatin1String("  #0  0x")), qPrintable(sec));
    }
    const QString gui_stack = section(dump, ::getpid());
    QVERIFY2(gui_stack.contains(QRegularExpression(QStringLiteral("tst_freeze_watchdog\\+0x[0-9a-f]+ \\(_Z\\d+zr_test_block_gui"))),
             qPrintable(gui_stack));
    QVERIFY2(dump.contains(QRegularExpression(QStringLiteral("^Thread \\d+ \"zr-freeze-watch\" \\(this thread\\):$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(dump));
    QVERIFY(dump.contains(QLatin1String("\"zr-test-idle\":\n")));

    // The GUI thread runs normally again: its next heartbeat arms the next
    // dump, and while it beats there is none.
    const int before = beats;
    QTRY_VERIFY(beats > before);
    QTest::qWait(300);
    QCOMPARE(dumps(dir).size(), 1);
    // Dumps are named by the wall clock's second; real stalls lie a
    // threshold apart, these two only as far as the test makes them.
    QTRY_VERIFY(!names.first().contains(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    stall(2);
    QCOMPARE(dumps(dir).size(), 2);
    wd.stop();
}

void TestFreezeWatchdog::usr1AppendsStacksAndGoesOn()
{
    const QString dir = testenv::root() + QStringLiteral("/freeze");
    QVERIFY(testenv::write_file(dir + QStringLiteral("/faulthandler.log"), "earlier\n"));
    testenv::OwnedChild child(spawn_child(QStringLiteral("usr1"), dir));
    const pid_t pid = child.pid();
    QVERIFY(pid > 0);
    QTRY_VERIFY(QFile::exists(dir + QStringLiteral("/ready")));
    const std::set<long> tids = thread_ids(pid);
    QVERIFY(tids.size() >= 3);  // main, watchdog, idle
    QCOMPARE(::kill(pid, SIGUSR1), 0);

    auto complete = [&] {
        const QString log = QString::fromUtf8(testenv::read_file(dir + QStringLiteral("/faulthandler.log")));
        if (!log.endsWith(QLatin1String("\n\n")))
            return false;
        for (long tid : tids) {
            if (section(log, tid).isEmpty())
                return false;
        }
        return true;
    };
    QTRY_VERIFY(complete());
    QVERIFY(testenv::write_file(dir + QStringLiteral("/go"), "1"));
    const int status = wait_child(child);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));

    const QString log = QString::fromUtf8(testenv::read_file(dir + QStringLiteral("/faulthandler.log")));
    QVERIFY(log.startsWith(QLatin1String("earlier\nStacks requested by signal 10 (SIGUSR1) in process ")));
    for (long tid : tids)
        QVERIFY2(section(log, tid).contains(QLatin1String("  #0  0x")), qPrintable(log));
}

// The on-demand dump interrupts whichever thread the signal lands in; that
// thread's blocking call goes on afterwards instead of failing with EINTR.
void TestFreezeWatchdog::usr1LeavesBlockingCallsRunning()
{
    QVERIFY(stackdump::install_usr1_handler());
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    std::atomic<long> reader_tid{0};
    std::atomic<ssize_t> got{0};
    std::atomic<int> err{0};
    std::thread reader([&] {
        reader_tid = ::gettid();
        char c = 0;
        const ssize_t n = ::read(fds[0], &c, 1);
        err = n < 0 ? errno : 0;
        got = n;
    });
    QTRY_VERIFY(reader_tid != 0);
    // The reader sits in read(): the system call its thread is in (number
    // first in /proc/<pid>/task/<tid>/syscall) is read's.
    const QString syscall_file = QStringLiteral("/proc/self/task/%1/syscall").arg(reader_tid.load());
    QTRY_VERIFY(testenv::read_file(syscall_file).startsWith(QByteArray::number(SYS_read) + ' '));
    QCOMPARE(::syscall(SYS_tgkill, ::getpid(), reader_tid.load(), SIGUSR1), 0L);
    QTest::qWait(200);
    QCOMPARE(::write(fds[1], "x", 1), ssize_t(1));
    reader.join();
    ::close(fds[0]);
    ::close(fds[1]);
    QCOMPARE(err.load(), 0);
    QCOMPARE(got.load(), ssize_t(1));
}

void TestFreezeWatchdog::fatalSignalLeavesFaultLog_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("frame");
    QTest::newRow("segv") << QStringLiteral("segv") << SIGSEGV << QStringLiteral("zr_test_crash_segv");
    QTest::newRow("fpe") << QStringLiteral("fpe") << SIGFPE << QStringLiteral("zr_test_crash_fpe");
    QTest::newRow("abort") << QStringLiteral("abort") << SIGABRT << QStringLiteral("zr_test_crash_abort");
    QTest::newRow("ill") << QStringLiteral("ill") << SIGILL << QStringLiteral("zr_test_crash_ill");
    QTest::newRow("stack overflow") << QStringLiteral("overflow") << SIGSEGV << QStringLiteral("zr_test_recurse");
}

void TestFreezeWatchdog::fatalSignalLeavesFaultLog()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, frame);
#ifdef ZR_SANITIZED
    // AddressSanitizer takes SIGSEGV and SIGFPE itself: it prints its own
    // report and exits with a status instead of dying of the signal.
    if (signal == SIGSEGV || signal == SIGFPE || signal == SIGBUS)
        QSKIP("the sanitizer handles this signal itself in this build");
#endif
    const QString dir = testenv::root() + QStringLiteral("/freeze");
    testenv::OwnedChild child(spawn_child(mode, dir));
    const pid_t pid = child.pid();
    QVERIFY(pid > 0);
    const int status = wait_child(child);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), signal);

    const QString log = QString::fromUtf8(testenv::read_file(dir + QStringLiteral("/faulthandler.log")));
    QVERIFY2(log.startsWith(QStringLiteral("Fatal signal %1 (").arg(signal)), qPrintable(log.left(300)));
    const QString crashed = section(log, pid);
    QVERIFY2(crashed.contains(QLatin1String("(this thread):")), qPrintable(log));
    QVERIFY2(crashed.contains(QRegularExpression(
                 QStringLiteral("  #\\d+ +0x[0-9a-f]{16} \\S*tst_freeze_watchdog\\+0x[0-9a-f]+ \\(_Z\\d+%1").arg(frame))),
             qPrintable(crashed));
    QVERIFY2(log.contains(QRegularExpression(QStringLiteral("^Thread \\d+ \"zr-freeze-watch\":\n  #0  0x"),
                                             QRegularExpression::MultilineOption)),
             qPrintable(log));
    QVERIFY2(log.contains(QRegularExpression(QStringLiteral("^Thread \\d+ \"zr-test-idle\":\n  #0  0x"),
                                             QRegularExpression::MultilineOption)),
             qPrintable(log));
    QVERIFY(!log.contains(QLatin1String("did not answer")));
}

// The directory cannot exist (its parent is a file), or something other
// than a file stands at the fault log's name (a FIFO held start-up for
// good): no fault log, SIGUSR1 keeps its default action (it ends the
// child), the thread still runs, and a stall's dump is written where the
// directory exists and fails quietly where it does not.
void TestFreezeWatchdog::uncreatableDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("check");
    QTest::newRow("no directory") << "nodir" << "false";
    QTest::newRow("FIFO at the fault log") << "fifo" << "true";
    QTest::newRow("link to /dev/zero at the fault log") << "zero" << "true";
    QTest::newRow("folder at the fault log") << "folder" << "true";
}

void TestFreezeWatchdog::uncreatableDirectory()
{
    QFETCH(QString, kind);
    QFETCH(QString, check);
    QString dir = testenv::root() + QStringLiteral("/freeze");
    const QByteArray log = QFile::encodeName(dir + QStringLiteral("/faulthandler.log"));
    if (kind == QLatin1String("nodir")) {
        const QString blocker = testenv::root() + QStringLiteral("/file");
        QVERIFY(testenv::write_file(blocker, "x"));
        dir = blocker + QStringLiteral("/freeze");
    } else {
        QVERIFY(QDir().mkpath(dir));
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(log.constData(), 0600), 0);
        else if (kind == QLatin1String("zero"))
            QCOMPARE(::symlink("/dev/zero", log.constData()), 0);
        else
            QVERIFY(QDir().mkpath(QFile::decodeName(log)));
    }
    const QString out = testenv::root() + QStringLiteral("/child.txt");
    testenv::OwnedChild child(spawn_child(QStringLiteral("nodir"), dir, out));
    QVERIFY(child.pid() > 0);
    const int status = wait_child(child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1, qPrintable(QString::number(status)));
    QCOMPARE(QString::fromUtf8(testenv::read_file(out)),
             QStringLiteral("check=%1 thread=true usr1_default=true faultlog=false").arg(check));
}

// A thread that blocks the request signal cannot answer: the dump waits a
// bounded time, names it and goes on with the others.
void TestFreezeWatchdog::silentThreadIsNamed()
{
    QVERIFY(stackdump::prepare());
    std::atomic<long> silent_tid{0};
    std::atomic<bool> done{false};
    std::thread silent([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, stackdump::request_signal());
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        silent_tid = ::gettid();
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    IdleThread idle;
    QTRY_VERIFY(silent_tid != 0);
    const std::set<long> tids = thread_ids(::getpid());

    const QString path = testenv::root() + QStringLiteral("/dump.txt");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    const bool ok = stackdump::dump_all_threads(fd, "title line");
    ::close(fd);
    done = true;
    silent.join();
    QVERIFY(ok);

    const QString dump = QString::fromUtf8(testenv::read_file(path));
    QVERIFY(dump.startsWith(QLatin1String("title line\nThread ")));
    QVERIFY2(section(dump, silent_tid).endsWith(QLatin1String(": did not answer within 250 ms")), qPrintable(dump));
    for (long tid : tids) {
        if (tid != silent_tid)
            QVERIFY2(section(dump, tid).contains(QLatin1String("  #0  0x")), qPrintable(dump));
    }
}

void TestFreezeWatchdog::destructionJoinsThread()
{
    const QString dir = testenv::root() + QStringLiteral("/freeze");
    {
        QObject window;
        FreezeWatchdog wd(dir, 20.0, 3600.0);
        wd.start(&window);
        QVERIFY(has_thread_named("zr-freeze-watch"));
    }
    // A long poll period: the thread was woken, not waited out.
    QVERIFY(!has_thread_named("zr-freeze-watch"));
}

ZANDREL_TEST_MAIN(TestFreezeWatchdog)
#include "tst_freeze_watchdog.moc"
