// The record tabs' sessions: read off the GUI thread, read again only when
// the folder changed, one copy for the tabs that read the same folder.
#include "support/sessions.h"
#include "support/testenv.h"

#include "zandrel_pro/ui/session_loader.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

// A loader with its owner, counting what it delivers.
struct Tab {
    QObject owner;
    int deliveries = 0;
    QThread* read_on = nullptr;
    SessionLoader loader{&owner, [this](const SessionLoader::Records&) {
                             ++deliveries;
                             read_on = QThread::currentThread();
                         }};

    // Asks for the sessions and waits until the look has ended.
    void load()
    {
        loader.load();
        QTRY_VERIFY(!loader.loading());
    }
};

QString file_of(const SessionRecord& r)
{
    return session::sessions_dir() + "/session_" + QString::number(static_cast<qint64>(r.started_at)) + ".json";
}

SessionRecord nth(int i)
{
    return sessions::record(sessions::at(2024, 6, 1 + i, 20, 0), 600, 60 + i, 50, 70, 60);
}

}  // namespace

class TestSessionLoader : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        testenv::fresh();
        sessions::reset();
    }

    // After a first read of three sessions, what happens to the folder
    // against whether the next look reads it again, and how many sessions
    // the tab then has.
    void reads_only_a_changed_folder_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("read_again");
        QTest::addColumn<int>("count");
        QTest::newRow("nothing") << "none" << false << 3;
        QTest::newRow("a file that is no session") << "other file" << false << 3;
        QTest::newRow("a session stored") << "store" << true << 4;
        QTest::newRow("a session removed") << "remove" << true << 2;
        QTest::newRow("a session replaced") << "replace" << true << 3;
        QTest::newRow("a session edited in place, same size, same time") << "edit" << true << 3;
    }
    void reads_only_a_changed_folder()
    {
        QFETCH(QString, change);
        for (int i = 0; i < 3; ++i)
            sessions::store(nth(i));
        Tab tab;
        tab.load();
        QCOMPARE(tab.deliveries, 1);
        QVERIFY(tab.read_on == QThread::currentThread());  // delivered on the owner's thread
        QCOMPARE(tab.loader.records()->size(), size_t(3));
        const SessionLoader::Records first = tab.loader.records();

        const QString victim = file_of(nth(1));
        if (change == "other file") {
            testenv::write_file(session::sessions_dir() + "/notes.txt", "x");
        } else if (change == "store") {
            sessions::store(nth(5));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(victim));
        } else if (change == "replace") {
            SessionRecord r = nth(1);
            r.cpu_temp_max = 99.0;
            const QString tmp = session::sessions_dir() + "/.tmp";
            testenv::write_file(tmp, SessionTracker::to_json(r));
            QVERIFY(::rename(tmp.toLocal8Bit().constData(), victim.toLocal8Bit().constData()) == 0);
        } else if (change == "edit") {
            // One digit changed in place, the modification time put back.
            struct stat before {};
            QVERIFY(::stat(victim.toLocal8Bit().constData(), &before) == 0);
            QByteArray text = testenv::read_file(victim);
            const qsizetype at = text.indexOf("61.0");
            QVERIFY(at > 0);
            text[at + 1] = '9';
            QFile f(victim);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QCOMPARE(f.write(text), text.size());
            f.close();
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, victim.toLocal8Bit().constData(), times, 0) == 0);
        }
        tab.load();
        QFETCH(bool, read_again);
        QCOMPARE(tab.deliveries, read_again ? 2 : 1);
        QTEST(static_cast<int>(tab.loader.records()->size()), "count");
        if (!read_again)
            QCOMPARE(tab.loader.records(), first);
        if (change == "replace")
            QCOMPARE(tab.loader.records()->at(1).cpu_temp_max, 99.0);
        if (change == "edit")
            QCOMPARE(tab.loader.records()->at(1).cpu_temp_max, 69.0);
    }

    // A folder that is not there: no session, and no read again until it
    // appears.
    void missing_folder()
    {
        Tab tab;
        tab.load();
        QCOMPARE(tab.deliveries, 1);
        QVERIFY(tab.loader.records()->empty());
        tab.load();
        QCOMPARE(tab.deliveries, 1);
        sessions::store(nth(0));
        tab.load();
        QCOMPARE(tab.deliveries, 2);
        QCOMPARE(tab.loader.records()->size(), size_t(1));
    }

    // Two tabs reading the folder as it stands share one copy; a look asked
    // for while one runs comes after it and sees what changed meanwhile.
    void tabs_share_one_copy_and_looks_queue()
    {
        for (int i = 0; i < 3; ++i)
            sessions::store(nth(i));
        Tab history, benchmark;
        history.load();
        benchmark.load();
        QCOMPARE(history.loader.records(), benchmark.loader.records());

        history.loader.load();
        sessions::store(nth(7));
        history.loader.load();
        QTRY_VERIFY(!history.loader.loading());
        QCOMPARE(history.loader.records()->size(), size_t(4));
    }
};

ZANDREL_TEST_MAIN(TestSessionLoader)
#include "tst_session_loader.moc"
