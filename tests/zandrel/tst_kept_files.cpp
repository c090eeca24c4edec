// Files of the user's that the program could not read: kept aside before a
// new one is written there, never written over, and listed for the notice.
#include "support/testenv.h"

#include "zandrel/fileio.h"
#include "zandrel/kept_files.h"
#include "zandrel/timebase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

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
};

ZANDREL_TEST_MAIN(TestKeptFiles)
#include "tst_kept_files.moc"
