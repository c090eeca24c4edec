// The marker of a one-time notice: where it lives, what counts as present,
// and that writing it never goes through a link.
#include "support/testenv.h"

#include "zandrel_pro/one_time_notice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

class TestOneTimeNotice : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    void markerInTheConfigurationDirectory_data()
    {
        QTest::addColumn<QByteArray>("xdg");       // XDG_CONFIG_HOME
        QTest::addColumn<QString>("directory");    // relative to the case root
        QTest::newRow("set") << QByteArray("/cfg") << QStringLiteral("/cfg/zandrel");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("/home/.config/zandrel");
    }

    void markerInTheConfigurationDirectory()
    {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, directory);
        const QString root = testenv::root();
        qputenv("XDG_CONFIG_HOME", xdg.isEmpty() ? QByteArray() : (root + QString::fromLatin1(xdg)).toLocal8Bit());
        const OneTimeNotice notice(QStringLiteral(".no_browser_notice_shown"));
        const QString marker = root + directory + QStringLiteral("/.no_browser_notice_shown");
        QCOMPARE(notice.sentinel_path(), marker);
        QVERIFY(!notice.already_shown());
        // The directory is made with its parents; the marker is empty.
        QVERIFY(!QFileInfo::exists(root + directory));
        notice.mark_shown();
        QVERIFY(notice.already_shown());
        QCOMPARE(QFileInfo(marker).size(), 0);
        // Its content is never read, and another notice has its own marker.
        QVERIFY(testenv::write_file(marker, "anything"));
        QVERIFY(notice.already_shown());
        QVERIFY(!OneTimeNotice(QStringLiteral(".safety_ack_shown")).already_shown());
        QVERIFY(QFile::remove(marker));
        QVERIFY(!notice.already_shown());
    }

    void markerIsNotFollowedThroughALink()
    {
        const OneTimeNotice notice(QStringLiteral(".safety_ack_shown"));
        const QString target = testenv::root() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(QFileInfo(notice.sentinel_path()).absolutePath()));
        QVERIFY(QFile::link(target, notice.sentinel_path()));
        // A dangling link counts as present, and marking creates nothing.
        QVERIFY(notice.already_shown());
        notice.mark_shown();
        QVERIFY(!QFileInfo::exists(target));
    }
};

ZANDREL_TEST_MAIN(TestOneTimeNotice)
#include "tst_one_time_notice.moc"
