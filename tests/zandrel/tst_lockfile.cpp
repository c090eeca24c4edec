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

    void what_stands_at_the_path_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("nothing: created") << "none" << QByteArray("acquired");
        QTest::newRow("over-size file: locked, left as it is") << "big" << QByteArray("acquired");
        QTest::newRow("held by another descriptor") << "held" << QByteArray("held");
        QTest::newRow("fifo") << "fifo" << QByteArray("error: not a regular file");
        QTest::newRow("directory") << "dir" << QByteArray("error: not a regular file");
        QTest::newRow("link to a file") << "link" << QByteArray("error: not a regular file");
        QTest::newRow("link to /dev/null") << "null" << QByteArray("error: not a regular file");
    }
    void what_stands_at_the_path()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, result);
        const QString path = testenv::root() + "/run/zandrel.lock";
        const QByteArray p = QFile::encodeName(path);
        const QByteArray big(4 << 20, 'x');
        int holder = -1;
        if (kind == "big") {
            QVERIFY(testenv::write_file(path, big));
        } else if (kind == "held") {
            holder = ::open(p.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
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
        const auto out = testenv::in_child(2000, [&] {
            const lockfile::Result r = lockfile::acquire(path);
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
        if (kind == "big")
            QCOMPARE(testenv::read_file(path), big);
    }
};

ZANDREL_TEST_MAIN(TestLockfile)
#include "tst_lockfile.moc"
