// APPIMAGE and APPDIR count only while the running program lies below
// APPDIR: inherited from another image (a shell started from it), they do
// not decide what the relaunch runs, where the stable copy and the desktop
// entries point, or whether an opener gets the host's library paths back.
#include "support/testenv.h"

#include "launcher/reexec.h"
#include "zandrel/appimage_env.h"
#include "zandrel/setup.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/ui/link_utils.h"

#include <QDir>

class TestAppimageEnv : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void trust_data()
    {
        QTest::addColumn<QString>("appdir");  // relative to the case; "-": unset
        QTest::addColumn<QString>("program"); // where the running program counts as lying
        QTest::addColumn<bool>("packaged");
        QTest::newRow("run from its image") << "mnt" << "mnt/usr/bin/zandrel-pro" << true;
        QTest::newRow("inherited from another image") << "mnt" << "elsewhere/bin/zandrel-pro" << false;
        QTest::newRow("APPDIR a prefix of the path, not a folder above it")
            << "mnt" << "mnt-other/usr/bin/zandrel-pro" << false;
        QTest::newRow("APPDIR missing") << "-" << "mnt/usr/bin/zandrel-pro" << false;
        QTest::newRow("APPDIR that does not exist") << "gone" << "gone/usr/bin/zandrel-pro" << false;
    }
    void trust()
    {
        QFETCH(QString, appdir);
        QFETCH(QString, program);
        QFETCH(bool, packaged);
        const QString root = testenv::root() + "/";
        QDir().mkpath(root + "mnt/usr/bin");
        QDir().mkpath(root + "mnt-other/usr/bin");
        if (appdir != "-")
            qputenv("APPDIR", QFile::encodeName(root + appdir));
        appimage_env::set_program_path(root + program);
        // Another program's file, say /bin/echo, as the image.
        qputenv("APPIMAGE", "/bin/echo");

        QCOMPARE(appimage_env::packaged(), packaged);
        QCOMPARE(appimage_env::appdir().has_value(), packaged);
        QCOMPARE(reexec::own_executable(), packaged ? QStringLiteral("/bin/echo") : QStringLiteral("/proc/self/exe"));
        QCOMPARE(setup::appimage_path().value_or(QString()), packaged ? QStringLiteral("/bin/echo") : QString());
        QCOMPARE(autostart::is_supported(), packaged);
        QCOMPARE(autostart::exec_value().has_value(), packaged);
        QCOMPARE(link_utils::is_packaged_build(), packaged);
        if (!packaged) {
            QVERIFY(!autostart::enable());
            QVERIFY(!QFileInfo::exists(autostart::stable_link()));
        }
    }

    // The real program file: the test binary, not below any APPDIR given.
    void real_program()
    {
        qputenv("APPDIR", QFile::encodeName(testenv::root()));
        qputenv("APPIMAGE", "/bin/echo");
        QVERIFY(!appimage_env::packaged());
        qputenv("APPDIR", "/");  // nothing is mounted on "/"
        QVERIFY(!appimage_env::packaged());
    }
};

ZANDREL_TEST_MAIN(TestAppimageEnv)
#include "tst_appimage_env.moc"
