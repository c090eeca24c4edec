// The two instance guards with real lock holders and a box that answers
// for the user.
#include "support/hang_bound.h"
#include "support/testenv.h"

#include "launcher/instance_guard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <unistd.h>

using guard_box::Box;
using instance_guard::Outcome;
using instance_guard::Verdict;
using lock_holder::Kind;

Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(std::optional<Kind>)

namespace {

// A box that records what it was asked and gives a fixed answer; `meanwhile`
// runs while it is "open".
struct FakeBox {
    bool answer = false;
    std::function<void()> meanwhile;
    QList<Box> shown;
    guard_box::Holder holder;  // the last one named

    instance_guard::ShowBox fn()
    {
        return [this](Box b, const guard_box::Holder& h) {
            shown << b;
            holder = h;
            if (meanwhile)
                meanwhile();
            return answer;
        };
    }
};

QString core_lock()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + "/zandrel.lock";
}

// A lock holder that runs until the case ends it.
std::unique_ptr<testenv::OwnedProcess> hold(const QString& program, const QStringList& args, const QString& cwd = {})
{
    auto p = std::make_unique<testenv::OwnedProcess>();
    if (!cwd.isEmpty())
        p->setWorkingDirectory(cwd);
    p->start(program, args);
    return p;
}

}  // namespace

class TestInstanceGuard : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void judge_data()
    {
        QTest::addColumn<std::optional<Kind>>("holder");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("unknown holder") << std::optional<Kind>() << Verdict::GoOn;
        QTest::newRow("Pro") << std::optional<Kind>(Kind::Pro) << Verdict::AlreadyRunning;
        QTest::newRow("base edition") << std::optional<Kind>(Kind::Free) << Verdict::AskToCloseFreeApp;
        QTest::newRow("another program") << std::optional<Kind>(Kind::Other) << Verdict::GoOn;
    }
    void judge()
    {
        QFETCH(std::optional<Kind>, holder);
        QFETCH(Verdict, verdict);
        QCOMPARE(instance_guard::judge(holder), verdict);
    }

    // The first taker keeps the lock and its id in the file; a second
    // taker (another open file, as another process would have) sees the
    // already-running box and leaves with status 0, the file as it was.
    void pro_lock()
    {
        qunsetenv("XDG_RUNTIME_DIR");  // the lock directory is made when missing
        const QString path = instance_guard::pro_lock_path();
        QCOMPARE(path, QDir::homePath() + "/.cache/zandrel/zandrel-pro.lock");
        FakeBox box;
        QCOMPARE(instance_guard::acquire_pro_singleton(box.fn()), Outcome::GoOn);
        QCOMPARE(testenv::read_file(path), QByteArray::number(::getpid()));
        QVERIFY(box.shown.isEmpty());

        QCOMPARE(instance_guard::acquire_pro_singleton(box.fn()), Outcome::Exit0);
        QCOMPARE(box.shown, QList<Box>{Box::AlreadyRunning});
        QCOMPARE(testenv::read_file(path), QByteArray::number(::getpid()));
    }

    void core_lock_holders_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QList<Box>>("boxes");
        QTest::addColumn<bool>("holder_ends");
        const QList<Box> none;
        QTest::newRow("no lock file") << "no file" << true << Outcome::GoOn << none << false;
        QTest::newRow("nobody holds it") << "nobody" << true << Outcome::GoOn << none << false;
        QTest::newRow("base edition, cancel") << "base" << false << Outcome::Exit0 << QList<Box>{Box::FreeApp} << false;
        QTest::newRow("base edition, close and relaunch")
            << "base" << true << Outcome::Relaunch << QList<Box>{Box::FreeApp} << true;
        QTest::newRow("base edition that became another program")
            << "changing" << true << Outcome::Relaunch << QList<Box>{Box::FreeApp} << false;
        QTest::newRow("Pro") << "pro" << true << Outcome::Exit0 << QList<Box>{Box::AlreadyRunning} << false;
        QTest::newRow("another program") << "other" << true << Outcome::GoOn << none << false;
    }
    void core_lock_holders()
    {
        QFETCH(QString, holder);
        QFETCH(bool, answer);
        QFETCH(Outcome, outcome);
        QFETCH(QList<Box>, boxes);
        QFETCH(bool, holder_ends);

        const QString lock = core_lock();
        const QString trigger = testenv::root() + "/go";
        std::unique_ptr<testenv::OwnedProcess> p;
        if (holder != "no file")
            QVERIFY(testenv::write_file(lock, ""));
        if (holder == "base") {
            p = hold("flock", {"-o", lock, "sleep", "100000"});
        } else if (holder == "pro") {
            QVERIFY(QFile::link("/usr/bin/flock", testenv::root() + "/zandrel-pro"));
            p = hold(testenv::root() + "/zandrel-pro", {"-o", lock, "sleep", "100000"});
        } else if (holder == "other") {
            QDir().mkpath(testenv::root() + "/n");
            QVERIFY(QFile::link(lock, testenv::root() + "/n/l"));
            p = hold("flock", {"-o", "l", "sleep", "100000"}, testenv::root() + "/n");
        } else if (holder == "changing") {
            // Takes the lock itself, then, while the box is open, becomes
            // "sleep 100000" under the same id, still holding it.
            p = hold("python3", {"-c",
                                 "import fcntl, os, sys, time\n"
                                 "f = open(sys.argv[1], 'w'); fcntl.flock(f, fcntl.LOCK_EX)\n"
                                 "os.set_inheritable(f.fileno(), True)\n"
                                 "while not os.path.exists(sys.argv[2]): time.sleep(0.02)\n"
                                 "os.execvp('sleep', ['sleep', '100000'])\n",
                                 lock, trigger});
        }
        if (p)
            QTRY_VERIFY(lock_holder::lock_holder_pid(lock).value_or(0) == p->processId());

        FakeBox box;
        box.answer = answer;
        if (holder == "changing")
            box.meanwhile = [&] {
                testenv::write_file(trigger, "");
                QTRY_COMPARE(lock_holder::cmdline(static_cast<pid_t>(p->processId())), QString("sleep 100000"));
            };
        QCOMPARE(instance_guard::check_free_app_conflict(box.fn()), outcome);
        QCOMPARE(box.shown, boxes);
        if (p) {
            // An end comes from the guard's SIGTERM (a holder left alone
            // would sleep on far past the hang bound).
            QCOMPARE(p->waitForFinished(holder_ends ? testenv::HANG_MS : 300), holder_ends);
            if (holder_ends)
                QCOMPARE(p->exitStatus(), QProcess::CrashExit);  // SIGTERM
            p->end();
        }
    }

    // --uninstall while a copy runs: the copy (found through the core's
    // lock, which it holds with the Pro lock) gets SIGTERM and the uninstall
    // waits for the Pro lock, saying so; a copy that does not end, or none
    // that is this program, leaves everything in place with a line saying so.
    void uninstall_ends_the_running_copy_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QString>("error");
        const QString ending = "Zandrel Pro is running (process %1): ending it before uninstalling.";
        QTest::newRow("ends") << "zandrel-pro" << Outcome::GoOn << QStringList{ending, "It has ended."} << "";
        QTest::newRow("ignores SIGTERM")
            << "zandrel-pro ignores" << Outcome::Fail << QStringList{ending}
            << "[Zandrel] Zandrel Pro (process %1) did not end within 1 s: nothing was removed. Quit it (its tray "
               "icon's Quit), then run --uninstall again.\n";
        QTest::newRow("not this program")
            << "another" << Outcome::Fail << QStringList{}
            << "[Zandrel] Zandrel Pro is running and could not be ended: nothing was removed. Quit it (its tray "
               "icon's Quit), then run --uninstall again.\n";
    }
    void uninstall_ends_the_running_copy()
    {
        QFETCH(QString, copy);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, said);
        QFETCH(QString, error);
        const QString pro = instance_guard::pro_lock_path();
        QVERIFY(testenv::write_file(pro, "") && testenv::write_file(core_lock(), ""));
        // A stand-in for the running copy: holds both locks, as the program
        // does after its fork; its command line names it.
        // (The lock paths go in its environment: on its command line they
        // would name it.)
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PRO_LOCK", pro);
        env.insert("CORE_LOCK", core_lock());
        p->setProcessEnvironment(env);
        p->start("python3", {"-c",
                             "import fcntl, os, signal, sys, time\n"
                             "if sys.argv[1].endswith('ignores'): signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                             "a = open(os.environ['PRO_LOCK'], 'w'); fcntl.flock(a, fcntl.LOCK_EX)\n"
                             "b = open(os.environ['CORE_LOCK'], 'w'); fcntl.flock(b, fcntl.LOCK_EX)\n"
                             "time.sleep(60)\n",
                             copy});
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY(lock_holder::lock_holder_pid(core_lock()).value_or(0) == p->processId());
        const pid_t pid = static_cast<pid_t>(p->processId());
        const QString id = QString::number(pid);
        for (QString& line : said)
            line.replace("%1", id);

        QStringList lines;
        const auto say = [&](const QString& line) { lines << line; };
        // A copy that ends is waited for; the others are given a second
        // that passes at once.
        const bool waits = outcome == Outcome::GoOn;
        const auto sleep = [waits](int ms) {
            if (waits)
                QThread::msleep(static_cast<unsigned long>(ms));
        };
        testenv::StderrCapture err;
        QCOMPARE(instance_guard::acquire_pro_lock_ending_running_copy(say, sleep, waits ? testenv::HANG_MS : 1000),
                 outcome);
        QCOMPARE(lines, said);
        QCOMPARE(err.text(), QString(error).replace("%1", id));
        if (outcome == Outcome::GoOn) {
            QVERIFY(p->waitForFinished(testenv::HANG_MS));
            QCOMPARE(p->exitStatus(), QProcess::CrashExit);  // SIGTERM
            QCOMPARE(testenv::read_file(pro), QByteArray::number(::getpid()));
        } else {
            QCOMPARE(p->state(), QProcess::Running);
        }
        p->kill();
        p->waitForFinished(testenv::HANG_MS);
    }
};

ZANDREL_TEST_MAIN(TestInstanceGuard)
#include "tst_instance_guard.moc"
