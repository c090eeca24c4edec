// Files of the user's that the program could not read: kept aside before a
// new one is written there, never written over, and listed for the notice;
// and the writes of the user's data that failed, listed until one succeeds.
#include "support/testenv.h"

#include "zandrel/fileio.h"
#include "zandrel/kept_files.h"
#include "zandrel/timebase.h"
#include "zandrel/unsaved_note.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <thread>

#include <sys/stat.h>

class TestKeptFiles : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        KeptFiles::instance().clear();
    }

    // Before a settings file is written: what the program can read stays
    // for the writer to replace; anything else goes aside, noted once.
    void keep_if_unreadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("kept");
        QTest::newRow("missing") << "missing" << QByteArray() << false;
        QTest::newRow("an object") << "file" << QByteArray("{\"a\": 1}") << false;
        QTest::newRow("not JSON") << "file" << QByteArray("{\"a\": ") << true;
        QTest::newRow("a list") << "file" << QByteArray("[1]") << true;
        QTest::newRow("over the cap") << "file" << "{\"a\": 1}" + QByteArray(2000, ' ') << true;
        QTest::newRow("fifo") << "fifo" << QByteArray() << true;
        QTest::newRow("folder") << "dir" << QByteArray() << true;
    }
    void keep_if_unreadable()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        const QString path = QDir::homePath() + "/choice.json";
        QVERIFY(testenv::plant(path, kind, content));
        QSignalSpy noted(&KeptFiles::instance(), &KeptFiles::noted);
        const auto out = testenv::in_child([&] {
            return QByteArray(KeptFiles::instance().keep_if_unreadable(path, 1000, KeptFiles::json_object, "choice")
                                  ? "1"
                                  : "0");
        });
        QVERIFY2(out.has_value(), "did not end");
        QCOMPARE(*out, QByteArray("1"));
        const QStringList copies = QDir::home().entryList({"choice.json.broken-*"}, QDir::AllEntries | QDir::System);
        QCOMPARE(copies.size(), kept ? 1 : 0);
        if (kept && kind == "file")
            QCOMPARE(testenv::read_file(QDir::homePath() + "/" + copies.first()), content);
        if (!kept && kind == "file")
            QCOMPARE(testenv::read_file(path), content);

        // In this process too, for the note and its line.
        if (kept) {
            QVERIFY(QFile::rename(QDir::homePath() + "/" + copies.first(), path));
            QVERIFY(KeptFiles::instance().keep_if_unreadable(path, 1000, KeptFiles::json_object, "choice"));
            QCOMPARE(noted.count(), 1);
            const KeptFiles::Entry e = KeptFiles::instance().entries().value(0);
            QVERIFY(e.kept.startsWith(path + ".broken-"));
            QCOMPARE(e.line, "Your choice could not be read: the file was kept as ~/" + QFileInfo(e.kept).fileName()
                                 + ", and a new one was written.");
        }
    }

    // Nothing is written over when the file cannot be moved aside: every
    // name for its copy is taken.
    void cannot_keep_means_no_write()
    {
        const QString path = testenv::root() + "/choice.json";
        QVERIFY(testenv::write_file(path, "not json"));
        const QString stem = path + ".broken-" + QString::fromStdString(timebase::local_time_text(timebase::wall_seconds(), "%Y%m%d-%H%M%S"));
        QVERIFY(testenv::write_file(stem, ""));
        for (int n = 2; n <= 100; ++n)
            QVERIFY(testenv::write_file(stem + "-" + QString::number(n), ""));
        QString error;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot move the unreadable .* aside"));
        if (KeptFiles::instance().keep_if_unreadable(path, 1000, KeptFiles::json_object, "choice", &error))
            QSKIP("the clock passed a second while the names were made");
        QVERIFY(!error.isEmpty());
        QCOMPARE(testenv::read_file(path), QByteArray("not json"));
        QVERIFY(KeptFiles::instance().entries().isEmpty());
    }

    void shown_path_uses_the_home_sign()
    {
        QCOMPARE(KeptFiles::shown_path(QDir::homePath() + "/.config/zandrel/x"), QString("~/.config/zandrel/x"));
        QCOMPARE(KeptFiles::shown_path("/elsewhere/x"), QString("/elsewhere/x"));
        QCOMPARE(KeptFiles::shown_path(QDir::homePath() + "x"), QDir::homePath() + "x");
    }

    // A write that failed is listed with its reason until a write of the
    // same data succeeds; a later failure replaces it; the retries run until
    // then. From another thread (the crash box's writer) it arrives a moment
    // later on the GUI thread.
    void failed_writes_last_until_one_succeeds()
    {
        KeptFiles& k = KeptFiles::instance();
        QSignalSpy changed(&k, &KeptFiles::failures_changed);
        const QString path = QDir::homePath() + "/.config/zandrel/config.yaml";
        int retries = 0;
        bool space = false;
        k.write_failed("Settings", path, "No space left on device", [&] {
            ++retries;
            if (space)
                k.write_succeeded("Settings");
            else
                k.write_failed("Settings", path, "No space left on device", {});
        });
        QCOMPARE(changed.count(), 1);
        QCOMPARE(k.failures().size(), 1);
        QCOMPARE(k.failure("Settings")->line(),
                 QString("Settings not saved (~/.config/zandrel/config.yaml): No space left on device"));
        QVERIFY(!k.failure("Session"));

        k.retry_now();  // fails again: same failure, no news, and no retry left (it gave none)
        QCOMPARE(retries, 1);
        QCOMPARE(changed.count(), 1);
        k.retry_now();
        QCOMPARE(retries, 1);

        k.write_failed("Settings", path, "Read-only file system", [&] {
            ++retries;
            k.write_succeeded("Settings");
        });
        QCOMPARE(changed.count(), 2);
        QCOMPARE(k.failure("Settings")->reason, QString("Read-only file system"));
        k.retry_now();
        QCOMPARE(retries, 2);
        QVERIFY(!k.failure("Settings"));
        QCOMPARE(changed.count(), 3);
        k.write_succeeded("Settings");  // nothing to forget: no news
        QCOMPARE(changed.count(), 3);

        std::thread writer([&] { k.write_failed("Crash record", "/x/crash_rolling.json", "Input/output error"); });
        writer.join();
        QVERIFY(!k.failure("Crash record"));  // not yet: the GUI thread records it
        QTRY_VERIFY_WITH_TIMEOUT(k.failure("Crash record"), testenv::HANG_MS);
        std::thread([&] { k.write_succeeded("Crash record"); }).join();
        QTRY_VERIFY_WITH_TIMEOUT(!k.failure("Crash record"), testenv::HANG_MS);
    }

    // The tab's line: the failures of the writes it speaks for, in its
    // words, hidden while there is none.
    void unsaved_note_speaks_for_its_writes()
    {
        KeptFiles& k = KeptFiles::instance();
        UnsavedNote plain({"Burn-in settings"});
        UnsavedNote two({"Settings", "CPU fan choice"}, nullptr, UnsavedNote::named);
        QVERIFY(plain.isHidden() && two.isHidden());
        k.write_failed("Session", "/s", "No space left on device");
        QVERIFY(plain.isHidden() && two.isHidden());
        k.write_failed("Burn-in settings", "/b", "No space left on device.");
        QVERIFY(!plain.isHidden());
        QCOMPARE(plain.text(), QString("Not saved: No space left on device."));
        k.write_failed("CPU fan choice", "/f", "Read-only file system");
        k.write_failed("Settings", "/c", "No space left on device");
        QCOMPARE(two.text(), QString("Settings not saved: No space left on device.\n"
                                     "CPU fan choice not saved: Read-only file system."));
        k.write_succeeded("Settings");
        QCOMPARE(two.text(), QString("CPU fan choice not saved: Read-only file system."));
        k.write_succeeded("CPU fan choice");
        k.write_succeeded("Burn-in settings");
        QVERIFY(plain.isHidden() && two.isHidden());
        QCOMPARE(UnsavedNote::not_saved(*k.failure("Session"), "It keeps recording."),
                 QString("Not saved: No space left on device. It keeps recording."));
    }
};

ZANDREL_TEST_MAIN(TestKeptFiles)
#include "tst_kept_files.moc"
