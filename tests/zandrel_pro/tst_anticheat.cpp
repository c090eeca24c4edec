/*
 * Tests how a running anti-cheat is recognised from process names and how that result shapes the
 * hint about missing frame-rate data. Detection works on a made-up process directory below the
 * test root, passed in as an argument, so the host's real processes play no part. The vendor
 * found, or none, is then an input of diagnose_missing_fps, together with whether capture is on,
 * whether data ever arrived and how many seconds have passed.
 */
#include "support/testenv.h"

#include "zandrel_pro/anticheat.h"

#include <QDir>

#include <dirent.h>

namespace {

// Builds one directory per pair, with the second value as its comm file, and returns the path to
// hand to the detector.
QString make_proc(const QList<QPair<QString, QByteArray>>& procs)
{
    const QString proc = testenv::root() + "/proc";
    QDir().mkpath(proc);
    for (const auto& [pid, comm] : procs) {
        QDir().mkpath(proc + "/" + pid);
        // A null QByteArray leaves the directory without a comm file, which imitates a process
        // whose name cannot be read.
        if (!comm.isNull())
            testenv::write_file(proc + "/" + pid + "/comm", comm);
    }
    return proc;
}

}  // namespace

class TestAnticheat : public QObject {
    Q_OBJECT
private slots:
    // make_proc adds entries and removes none, so an entry left from an earlier row could change
    // what is detected.
    void init() { testenv::fresh(); }

    void detect_data()
    {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QString>("vendor");
        QTest::newRow("mixed case EAC") << QByteArray("EasyAntiCheat\n") << "Easy Anti-Cheat";
        QTest::newRow("EAC server") << QByteArray("EACServer.exe\n") << "Easy Anti-Cheat";
        QTest::newRow("start_protected, cut to 15") << QByteArray("start_protecte\n") << "Easy Anti-Cheat";
        QTest::newRow("BEService") << QByteArray("BEService.exe\n") << "BattlEye";
        QTest::newRow("bedaemon") << QByteArray("bedaemon\n") << "BattlEye";
        QTest::newRow("ordinary game") << QByteArray("eldenring.exe\n") << "";
    }
    void detect()
    {
        QFETCH(QByteArray, comm);
        QFETCH(QString, vendor);
        // Entries that are not processes or cannot be read are passed over.
        const QString proc = make_proc({{"1", "systemd\n"}, {"77", QByteArray()}, {"self", "EasyAntiCheat\n"},
                                        {"4242", comm}});
        // The "self" entry carries a matching name, so the ordinary game row, which expects no
        // vendor, would fail if non-numeric entries were examined. No result compares as an empty
        // string.
        QCOMPARE(anticheat::detect_running_anticheat(proc).value_or(QString()), vendor);
    }

    // The first process in the directory listing decides, not the table.
    void listing_order_decides()
    {
        const QString proc = make_proc({{"100", "BEService\n"}, {"200", "EasyAntiCheat\n"}});
        QString first;
        // The order of readdir depends on the file system, so the test looks up which pid comes
        // first instead of assuming 100.
        DIR* d = ::opendir(proc.toLocal8Bit().constData());
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') {
                first = QString::fromLatin1(e->d_name);
                break;
            }
        ::closedir(d);
        const QString expected = first == "100" ? "BattlEye" : "Easy Anti-Cheat";
        QCOMPARE(anticheat::detect_running_anticheat(proc).value_or(QString()), expected);
    }

    void unreadable_proc_gives_general_hint()
    {
        // A directory that does not exist gives no vendor rather than an error, and 25 s is past
        // the waiting time, so the general text appears.
        const std::optional<QString> ac = anticheat::detect_running_anticheat(testenv::root() + "/no-proc");
        QVERIFY(!ac);
        QCOMPARE(anticheat::diagnose_missing_fps(true, false, 25.0, ac).value_or(QString()),
                 QString("No FPS data yet. Make sure the game was launched after enabling capture (Steam needs a "
                         "restart), or it may use a renderer we don't support."));
    }

    void diagnose_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("received");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("anticheat");
        QTest::addColumn<QString>("hint");
        const QString eac = "No FPS data yet - Easy Anti-Cheat is running and commonly blocks third-party overlays "
                            "in this game. This is expected; Zandrel can't work around it.";
        QTest::newRow("capture off") << false << false << 100.0 << "Easy Anti-Cheat" << "";
        // Having received data once silences the hint for good, even 1000 s later.
        QTest::newRow("data once, long ago") << true << true << 1000.0 << "Easy Anti-Cheat" << "";
        QTest::newRow("19.99 s") << true << false << 19.99 << "Easy Anti-Cheat" << "";
        // The limit is inclusive: 19.99 s gives nothing, 20.0 s gives the hint.
        QTest::newRow("exactly 20 s") << true << false << 20.0 << "Easy Anti-Cheat" << eac;
        QTest::newRow("empty name is none") << true << false << 30.0 << "" << "No FPS data yet. Make sure the game "
                                               "was launched after enabling capture (Steam needs a restart), or it "
                                               "may use a renderer we don't support.";
    }
    void diagnose()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, received);
        QFETCH(double, seconds);
        QFETCH(QString, anticheat);
        QFETCH(QString, hint);
        // An absent hint is turned into an empty string, which is how the silent rows state their
        // expectation.
        QCOMPARE(anticheat::diagnose_missing_fps(enabled, received, seconds, anticheat).value_or(QString()), hint);
    }
};

ZANDREL_TEST_MAIN(TestAnticheat)
#include "tst_anticheat.moc"
