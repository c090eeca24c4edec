// Who holds an instance lock, what kind of program it is, and ending it
// only while it is still the process that was judged.
#include "support/testenv.h"

#include "launcher/lock_holder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using lock_holder::Holder;
using lock_holder::Kind;

// Data-driven cases check how a lock's holder is found, what kind of program it is and when it may
// be ended. The parsing and classifying cases work on fixed text, while the others start real
// child processes through spawn(). A child needs time to run its program or take its lock, so
// these cases first poll until that shows, then pin or query the process id. Expected pids of 0
// stand for an empty optional.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Holder::Ended)

namespace {

// A process that runs until the case ends it.
std::unique_ptr<testenv::OwnedProcess> spawn(const QString& program, const QStringList& args)
{
    // start() returns before the child has run its program, so the callers poll its command line
    // or its lock before they judge it.
    auto p = std::make_unique<testenv::OwnedProcess>();
    p->start(program, args);
    return p;
}

// processId() goes back to 0 once the process has finished, so a case that needs the id after
// end() copies it first.
pid_t pid_of(const QProcess& p)
{
    return static_cast<pid_t>(p.processId());
}

}  // namespace

class TestLockHolder : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        // Runs before each data row, so a fake fuser from one row can't answer for the next.
        testenv::clear_fake_tools();
    }

    // The device 254:1 (fe:01 in /proc/locks), inode 4242.
    void proc_locks_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("pid");  // 0: no holder
        // Eight blank-separated fields: the fifth is the pid, the sixth is major:minor:inode with
        // the device numbers in hexadecimal (fe is 254).
        const QByteArray holder = "1: FLOCK  ADVISORY  WRITE 7724 fe:01:4242 0 EOF\n";
        QTest::newRow("holder") << holder << 7724;
        QTest::newRow("among other locks")
            << QByteArray("1: POSIX  ADVISORY  WRITE 611 fe:01:99 0 EOF\n2: FLOCK  ADVISORY  WRITE 7724 fe:01:4242 0 EOF\n")
            << 7724;
        // A waiter's arrow shifts the fields: its line never matches.
        QTest::newRow("blocked waiter") << QByteArray("1: -> FLOCK  ADVISORY  WRITE 7725 fe:01:4242 0 EOF\n") << 0;
        QTest::newRow("holder and its waiter")
            << holder + "1: -> FLOCK  ADVISORY  WRITE 7725 fe:01:4242 0 EOF\n" << 7724;
        QTest::newRow("other inode") << QByteArray("1: FLOCK  ADVISORY  WRITE 7724 fe:01:4243 0 EOF\n") << 0;
        QTest::newRow("same inode, other device") << QByteArray("1: FLOCK  ADVISORY  WRITE 7724 fe:02:4242 0 EOF\n") << 0;
        // Read as hexadecimal, 254 is 596, so the major number doesn't match 254.
        QTest::newRow("device written in decimal") << QByteArray("1: FLOCK  ADVISORY  WRITE 7724 254:1:4242 0 EOF\n") << 0;
        QTest::newRow("short line") << QByteArray("1: FLOCK  ADVISORY  WRITE 7724 fe:01:4242 0\n") << 0;
        QTest::newRow("pid not a number") << QByteArray("1: FLOCK  ADVISORY  WRITE 77x4 fe:01:4242 0 EOF\n") << 0;
        // An open file description lock belongs to no single process, so the kernel prints -1,
        // which must not come out as a pid.
        QTest::newRow("open file lock without pid") << QByteArray("1: OFDLCK ADVISORY  WRITE -1 fe:01:4242 0 EOF\n") << 0;
        QTest::newRow("inode not a number") << QByteArray("1: FLOCK  ADVISORY  WRITE 7724 fe:01:42a2 0 EOF\n") << 0;
        QTest::newRow("two-part id") << QByteArray("1: FLOCK  ADVISORY  WRITE 7724 fe:4242 0 EOF\n") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void proc_locks()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, pid);
        const std::optional<pid_t> got = lock_holder::parse_proc_locks(text, ::makedev(254, 1), 4242);
        QCOMPARE(got.value_or(0), pid);
    }

    // The Pro names contain the base name too, so a Pro match has to win over a base match. The
    // base name counts in either case and anywhere in the line.
    void classify_data()
    {
        QTest::addColumn<QString>("cmdline");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("AppImage") << "/home/u/Apps/Zandrel-Pro.AppImage --foreground" << Kind::Pro;
        QTest::newRow("binary") << "/usr/bin/zandrel-pro" << Kind::Pro;
        QTest::newRow("module") << "python3 -m zandrel_pro" << Kind::Pro;
        QTest::newRow("base edition") << "/usr/bin/zandrel" << Kind::Free;
        QTest::newRow("base edition, upper case") << "/opt/ZANDREL/run" << Kind::Free;
        QTest::newRow("Pro marks are case-sensitive") << "/opt/ZANDREL-PRO" << Kind::Free;
        QTest::newRow("flatpak") << "bwrap --args 40 zandrel" << Kind::Free;
        QTest::newRow("unrelated") << "sleep 60" << Kind::Other;
        // An empty command line is also what a process that has gone gives, so it must not count
        // as either edition.
        QTest::newRow("unreadable") << "" << Kind::Other;
    }
    void classify()
    {
        QFETCH(QString, cmdline);
        QFETCH(Kind, kind);
        QCOMPARE(lock_holder::classify(cmdline), kind);
    }

    void cmdline_of_a_process()
    {
        // The argument after the -c script becomes the shell's $0. Its own blank looks the same as
        // the blanks put between arguments. Matching the end leaves room for a directory in front
        // of sh.
        auto p = spawn("sh", {"-c", "sleep 100000", "zandrel x"});
        // The NULs between the arguments as blanks, the last one trimmed.
        // Waited for: the child may not have reached its exec yet.
        QTRY_VERIFY(lock_holder::cmdline(pid_of(*p)).endsWith("sh -c sleep 100000 zandrel x"));
        const pid_t pid = pid_of(*p);
        p->end();
        QCOMPARE(lock_holder::cmdline(pid), QString());  // gone
    }

    // The kernel's table names the flock holder of the very file.
    void holder_from_proc_locks()
    {
        const QString lock = testenv::root() + "/run/zandrel.lock";
        QVERIFY(testenv::write_file(lock, ""));
        QVERIFY(!lock_holder::lock_holder_pid(lock));  // nobody holds it (no fuser answer either)
        // With -o the sleep doesn't inherit the lock's descriptor: flock itself stays the holder,
        // and the lock goes when it ends.
        auto p = spawn("flock", {"-o", lock, "sleep", "100000"});
        QTRY_COMPARE(lock_holder::lock_holder_pid(lock).value_or(0), pid_of(*p));
        p->end();
        QVERIFY(!lock_holder::lock_holder_pid(testenv::root() + "/run/missing.lock"));
    }

    // Without an answer from /proc/locks, fuser's first token. Its time-out
    // is the caller's: a fake that answers is given the hang bound, so that
    // a slow start of its shell never counts as no answer; the one that
    // never answers is given half a second.
    void holder_from_fuser_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("timeout_ms");
        QTest::addColumn<int>("pid");
        QTest::newRow("two pids") << "echo '  4711  4712'" << testenv::HANG_MS << 4711;
        QTest::newRow("text") << "echo abc" << testenv::HANG_MS << 0;
        QTest::newRow("nothing") << "exit 1" << testenv::HANG_MS << 0;
        // The exec puts sleep in the shell's place, so the echo is never reached and the 500 ms
        // run out with no pid.
        QTest::newRow("time-out") << "exec sleep 100000; echo 4711" << 500 << 0;
        // A null script, as opposed to an empty one, selects the branch that narrows PATH instead
        // of installing a fake.
        QTest::newRow("missing tool") << QString() << testenv::HANG_MS << 0;
    }
    void holder_from_fuser()
    {
        QFETCH(QString, script);
        QFETCH(int, timeout_ms);
        QFETCH(int, pid);
        const QString args_file = testenv::root() + "/fuser.args";
        const QByteArray path = qgetenv("PATH");
        if (script.isNull())
            qputenv("PATH", testenv::bin_dir().toLocal8Bit());  // the real fuser out of reach
        else
            testenv::fake_tool("fuser", "printf '%s\\n' \"$@\" > '" + args_file + "'\n" + script);
        QVERIFY(testenv::write_file(testenv::root() + "/run/zandrel.lock", ""));
        const QString cwd = QDir::currentPath();
        // The lock is passed below by its bare name, so it resolves only from this directory. The
        // proc-locks path names a file that isn't there, which forces the fuser route.
        QDir::setCurrent(testenv::root() + "/run");
        const std::optional<pid_t> got =
            lock_holder::lock_holder_pid("zandrel.lock", testenv::root() + "/no-proc-locks", timeout_ms);
        // Directory and PATH are put back before the comparison, because a failing QCOMPARE
        // returns at once and would leave them changed for later rows.
        QDir::setCurrent(cwd);
        qputenv("PATH", path);
        QCOMPARE(got.value_or(0), pid);
        // An absolute path: never taken for an option (the fakes that ran to
        // their end wrote it down).
        if (!script.isNull() && timeout_ms == testenv::HANG_MS)
            QCOMPARE(testenv::read_file(args_file), (testenv::root() + "/run/zandrel.lock\n").toUtf8());
    }

    void kind_of_a_process_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("base edition") << "free" << Kind::Free;
        QTest::newRow("Pro") << "pro" << Kind::Pro;
        QTest::newRow("neither") << "other" << Kind::Other;
        QTest::newRow("another user's base edition") << "foreign" << Kind::Other;
    }
    void kind_of_a_process()
    {
        QFETCH(QString, how);
        QFETCH(Kind, kind);
        std::unique_ptr<testenv::OwnedProcess> p;
        if (how == "free") {
            p = spawn("sh", {"-c", "sleep 100000", "zandrel"});
        } else if (how == "pro") {
            // The link's name lands in the command line, so a plain sleep carries the Pro mark.
            const QString link = testenv::root() + "/zandrel-pro";
            QVERIFY(QFile::link("/bin/sleep", link));
            p = spawn(link, {"100000"});
        } else if (how == "other") {
            p = spawn("sleep", {"100000"});
        } else {
            // The command line names the base edition but the process runs as uid 65534, so the
            // owner alone makes it Other. Switching user needs root privilege.
            p = spawn("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", "sleep 100000", "zandrel"});
        }
        // setpriv has become the shell
        QTRY_VERIFY(lock_holder::cmdline(pid_of(*p)).contains(how == "pro" ? "zandrel-pro 100000" : "sleep 100000")
                    && !lock_holder::cmdline(pid_of(*p)).contains("setpriv"));
        // Pinned only after the wait above; earlier, the child could still show the command line
        // it had before its exec.
        const std::optional<Holder> h = Holder::pin(pid_of(*p));
        QVERIFY(h);
        QCOMPARE(h->kind(), kind);
        // The two shortcuts must agree with the pinned kind, so for another user's process both
        // say no.
        QCOMPARE(lock_holder::is_free_app(pid_of(*p)), kind == Kind::Free);
        QCOMPARE(lock_holder::is_pro_app(pid_of(*p)), kind == Kind::Pro);
        const pid_t pid = pid_of(*p);
        p->end();
        QVERIFY(!Holder::pin(pid));
    }

    // SIGTERM reaches only the process that was judged.
    void terminate_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<Holder::Ended>("ended");
        QTest::newRow("unchanged") << "nothing" << Holder::Ended::Signalled;
        QTest::newRow("gone") << "gone" << Holder::Ended::Gone;
        QTest::newRow("became another program") << "exec" << Holder::Ended::Changed;
        QTest::newRow("another user's") << "foreign" << Holder::Ended::Changed;
    }
    void terminate()
    {
        QFETCH(QString, meanwhile);
        QFETCH(Holder::Ended, ended);
        const QString trigger = testenv::root() + "/go";
        // The trigger path is the script's $0. Once that file exists, the shell turns into "sleep
        // 100000" under the same pid, so the pid alone can't reveal the change.
        QStringList args{"sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done; exec sleep 100000", trigger};
        if (meanwhile == "foreign")
            args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + args;
        // For setpriv the list keeps "sh" as the command to run; otherwise takeFirst() removes it
        // to be the program. spawn() takes the list by reference, so it sees what is left.
        auto p = spawn(meanwhile == "foreign" ? "setpriv" : args.takeFirst(), args);
        QTRY_VERIFY(lock_holder::cmdline(pid_of(*p)).contains("sh -c while")
                    && !lock_holder::cmdline(pid_of(*p)).contains("setpriv"));
        // Pinned before anything changes, so the holder keeps the identity that the later check is
        // measured against.
        std::optional<Holder> h = Holder::pin(pid_of(*p));
        QVERIFY(h);
        if (meanwhile == "gone") {
            p->end();
        } else if (meanwhile == "exec") {
            QVERIFY(testenv::write_file(trigger, ""));
            // The exec must have happened before the call below, or the process would still look
            // unchanged and get the signal.
            QTRY_COMPARE(lock_holder::cmdline(pid_of(*p)), QString("sleep 100000"));
        }
        QCOMPARE(h->terminate_if_unchanged(), ended);
        if (ended == Holder::Ended::Signalled) {
            QVERIFY(p->waitForFinished(testenv::HANG_MS));
            QCOMPARE(p->exitStatus(), QProcess::CrashExit);  // ended by the signal
        } else if (meanwhile != "gone") {
            // A process that has already finished also makes waitForFinished() return false, which
            // would prove nothing, so the "gone" row is kept out of this check.
            QVERIFY(!p->waitForFinished(300));  // left alone
        }
        p->end();
    }
};

ZANDREL_TEST_MAIN(TestLockHolder)
#include "tst_lock_holder.moc"
