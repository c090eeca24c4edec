// Single-instance locks: what stands at the lock path decides, and nothing
// there can make taking the lock wait.
#include "support/testenv.h"

#include "zandrel/lockfile.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class TestLockfile : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    // `truncate` empties only a file whose lock was taken: the holder's
    // content survives a refused start.
    void what_stands_at_the_path_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("truncate");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QByteArray>("content");  // afterwards
        const QByteArray big(4 << 20, 'x');
        QTest::newRow("nothing: created") << "none" << false << QByteArray("acquired") << QByteArray();
        QTest::newRow("over-size file: locked, left as it is") << "big" << false << QByteArray("acquired") << big;
        QTest::newRow("over-size file: locked, emptied") << "big" << true << QByteArray("acquired") << QByteArray();
        QTest::newRow("held by another descriptor") << "held" << false << QByteArray("held") << QByteArray("1234");
        QTest::newRow("held: the holder's content stays")
            << "held" << true << QByteArray("held") << QByteArray("1234");
        QTest::newRow("fifo") << "fifo" << true << QByteArray("error: not a regular file") << QByteArray();
        QTest::newRow("directory") << "dir" << false << QByteArray("error: not a regular file") << QByteArray();
        QTest::newRow("link to a file") << "link" << true << QByteArray("error: not a regular file") << QByteArray();
        QTest::newRow("link to /dev/null") << "null" << false << QByteArray("error: not a regular file") << QByteArray();
    }
    void what_stands_at_the_path()
    {
        QFETCH(QString, kind);
        QFETCH(bool, truncate);
        QFETCH(QByteArray, result);
        QFETCH(QByteArray, content);
        const QString path = testenv::root() + "/run/zandrel.lock";
        const QByteArray p = QFile::encodeName(path);
        const QByteArray big(4 << 20, 'x');
        int holder = -1;
        if (kind == "big") {
            QVERIFY(testenv::write_file(path, big));
        } else if (kind == "held") {
            QVERIFY(testenv::write_file(path, "1234"));
            holder = ::open(p.constData(), O_WRONLY | O_CLOEXEC);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(p.constData(), 0600), 0);
        } else if (kind == "dir") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "link") {
            QVERIFY(testenv::write_file(testenv::root() + "/elsewhere", ""));
            QVERIFY(QFile::link(testenv::root() + "/elsewhere", path));
        } else if (kind == "null") {
            QVERIFY(QFile::link("/dev/null", path));
        }
        const auto out = testenv::in_child([&] {
            const lockfile::Result r = lockfile::acquire(path, truncate);
            switch (r.status) {
            case lockfile::Status::Acquired:
                return QByteArray(r.fd >= 0 ? "acquired" : "acquired without a descriptor");
            case lockfile::Status::Held:
                return QByteArray("held");
            case lockfile::Status::Error:
                break;
            }
            return "error: " + r.error.toUtf8();
        });
        if (holder >= 0)
            ::close(holder);
        QVERIFY2(out.has_value(), "taking the lock did not end");
        QCOMPARE(*out, result);
        if (kind == "none" || kind == "big" || kind == "held")
            QCOMPARE(testenv::read_file(path), content);
    }
};

ZANDREL_TEST_MAIN(TestLockfile)
#include "tst_lockfile.moc"
