#include "support/testenv.h"
#include "zandrel/kept_file.h"

#include <QFile>

class TestKeptFile : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    // Each read gives the file as it is now, through the descriptor of the
    // first read; a failed read lets go of it, so a file that comes back is
    // read again.
    void follows_the_file()
    {
        const QString path = testenv::root() + QStringLiteral("/scaling_cur_freq");
        hostroot::KeptFile f(path);
        QCOMPARE(f.read_int(), std::nullopt);
        QVERIFY(!f.is_open());
        testenv::write_file(path, "3600000\n");
        QCOMPARE(f.read_int(), std::optional<qint64>(3600000));
        QVERIFY(f.is_open());
        testenv::write_file(path, "  800000\n");
        QCOMPARE(f.read_int(), std::optional<qint64>(800000));
        QCOMPARE(f.read(), std::optional<QByteArray>("  800000\n"));
        testenv::write_file(path, "12x\n");
        QCOMPARE(f.read_int(), std::nullopt);
        QVERIFY(f.is_open());  // readable, only not a number

        // A path with no file yet is tried again at each read.
        hostroot::KeptFile gone(testenv::root() + QStringLiteral("/none"));
        QCOMPARE(gone.read(), std::nullopt);
        testenv::write_file(gone.path(), "1");
        QCOMPARE(gone.read(), std::optional<QByteArray>("1"));
    }

    void reads_a_long_file_whole()
    {
        const QString path = testenv::root() + QStringLiteral("/dev");
        QByteArray text;
        for (int i = 0; i < 2000; ++i)
            text += "line " + QByteArray::number(i) + '\n';
        testenv::write_file(path, text);
        hostroot::KeptFile f(path);
        QCOMPARE(f.read(), std::optional<QByteArray>(text));
        QCOMPARE(f.read(100), std::optional<QByteArray>(text.left(100)));
        testenv::write_file(path, "short\n");
        QCOMPARE(f.read(), std::optional<QByteArray>("short\n"));
    }
};

ZANDREL_TEST_MAIN(TestKeptFile)
#include "tst_kept_file.moc"
