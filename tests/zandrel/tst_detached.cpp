#include "support/testenv.h"

#include "zandrel/detached.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs `script` with /bin/sh through run_watched, with only `env`.
detached::Watched sh(const QByteArray& script, int watch_ms = testenv::HANG_MS,
                     const QByteArrayList& env = {"PATH=/usr/bin:/bin"})
{
    return detached::run_watched("/bin/sh", {"sh", "-c", script}, env, watch_ms);
}

bool gone(pid_t pid)
{
    return !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

}  // namespace

class TestDetached : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    // New session, null standard input and output, nothing else of ours
    // open, exactly the environment given.
    void childIsDetached()
    {
        // A descriptor of ours without close-on-exec must not reach the child.
        const int leak = ::open("/dev/null", O_RDONLY);
        QVERIFY(leak > 2);
        const QString out = testenv::root() + "/child.txt";
        // Looked at before any redirection of the shell's own.
        const QByteArray script = "set -- /proc/$$/fd/*; in=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1);"
                                  " { echo sid=$(cut -d' ' -f6 /proc/$$/stat) pid=$$; echo \"$in\"; echo \"$o\";"
                                  " echo \"$@\"; env; } > '"
                                  + out.toUtf8() + "'";
        const detached::Watched w = sh(script, testenv::HANG_MS, {"PATH=/usr/bin:/bin", "ONLY_THIS=1"});
        ::close(leak);
        QVERIFY(w.started);
        QVERIFY(!w.running);
        QCOMPARE(w.end.exit_code, 0);
        const QStringList lines = QString::fromUtf8(testenv::read_file(out)).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 5);
        const QStringList ids = lines[0].split(' ');
        QCOMPARE(ids[0].mid(4), ids[1].mid(4));  // session leader
        QCOMPARE(lines[1], QStringLiteral("/dev/null"));
        QCOMPARE(lines[2], QStringLiteral("/dev/null"));
        const QString fd = QStringLiteral("/proc/%1/fd/").arg(ids[1].mid(4));
        // fd 3 is the shell's own listing of the directory.
        QCOMPARE(lines[3], fd + "0 " + fd + "1 " + fd + "2 " + fd + "3");
        QStringList env = lines.mid(4);
        env.removeAll(QStringLiteral("PWD=") + QDir::currentPath());
        env.removeIf([](const QString& e) { return e.startsWith("SHLVL=") || e.startsWith("_="); });
        env.sort();
        QCOMPARE(env, (QStringList{"ONLY_THIS=1", "PATH=/usr/bin:/bin"}));
    }

    void exitStatusAndStandardError()
    {
        const detached::Watched w = sh("echo 'symbol lookup error: x' >&2; exit 3");
        QVERIFY(w.started && !w.running);
        QCOMPARE(w.end.exit_code, 3);
        QCOMPARE(w.err, QByteArray("symbol lookup error: x\n"));
        // The temporary file is gone at once.
        QVERIFY(QDir(QDir::tempPath()).entryList({"zandrel-child-*"}, QDir::Files).isEmpty());

        const detached::Watched k = sh("kill -TERM $$");
        QCOMPARE(k.end.signal, SIGTERM);
        QCOMPARE(k.end.exit_code, -1);
    }

    void missingProgramIsNotStarted()
    {
        const detached::Watched w =
            detached::run_watched(QFile::encodeName(testenv::root() + "/nope"), {"nope"}, {}, 1000);
        QVERIFY(!w.started);
        QCOMPARE(w.error, ENOENT);
    }

    // A child still running after the watch is reaped when it ends: it never
    // stays a zombie of ours.
    void outlivingChildIsReaped()
    {
        // A child that runs until it is ended (the test process's mark ends
        // it if the case fails before).
        const detached::Started s = detached::spawn(
            "/bin/sleep", {"sleep", "100000"}, {QByteArray(testenv::RUN_VARIABLE) + '=' + qgetenv(testenv::RUN_VARIABLE)});
        QVERIFY(s.pid > 0);
        QVERIFY(!detached::wait_for(s.pid, 200));
        QVERIFY(!gone(s.pid));
        QCOMPARE(::kill(s.pid, SIGTERM), 0);
        QTRY_VERIFY(gone(s.pid));
    }
};

ZANDREL_TEST_MAIN(TestDetached)
#include "tst_detached.moc"
