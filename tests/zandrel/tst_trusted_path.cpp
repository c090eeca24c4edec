// Whose files the program takes as its own: a data folder or package is
// trusted only when it and every folder above it belong to root or the user
// and no one else can write there; the data folders of a program copied
// elsewhere are refused, with a warning, when another user owns or can write
// them, and the program runs on its built-in look.
#include "support/testenv.h"

#include "zandrel/datadirs.h"
#include "zandrel/trusted_path.h"
#include "zandrel_pro/theme.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t OTHER_UID = 65534;  // nobody

// Owner and mode of one folder below the case's root; OTHER_UID for a
// second account.
struct Setup {
    QString path;
    int mode;
    bool other_owner;
};

bool apply(const QString& path, int mode, bool other_owner)
{
    QDir().mkpath(path);
    const QByteArray p = QFile::encodeName(path);
    if (::chmod(p.constData(), static_cast<mode_t>(mode)) != 0)
        return false;
    return !other_owner || ::chown(p.constData(), OTHER_UID, static_cast<gid_t>(-1)) == 0;
}

}  // namespace

class TestTrustedPath : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    // Below the case's root (the user's, 0700 in /tmp): `parent`, then
    // `leaf` in it, each with its mode and owner.
    void check_data()
    {
        QTest::addColumn<int>("parent_mode");
        QTest::addColumn<bool>("parent_other");
        QTest::addColumn<int>("leaf_mode");
        QTest::addColumn<bool>("leaf_other");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("why");
        QTest::newRow("the user's own") << 0755 << false << 0755 << false << true << "";
        QTest::newRow("leaf writable by others") << 0755 << false << 0777 << false << false << "parent/leaf: writable by others";
        QTest::newRow("leaf writable by its group") << 0755 << false << 0775 << false << false
                                                     << "parent/leaf: writable by its group";
        QTest::newRow("folder above writable by others") << 0777 << false << 0755 << false << false
                                                          << "parent: writable by others";
        QTest::newRow("leaf of another user") << 0755 << false << 0755 << true << false
                                               << "parent/leaf: belongs to another user (uid 65534)";
        QTest::newRow("folder above of another user") << 0755 << true << 0755 << false << false
                                                       << "parent: belongs to another user (uid 65534)";
        // Like /tmp: others may add entries but not touch ours.
        QTest::newRow("under a shared sticky folder of root's") << 01777 << false << 0700 << false << true << "";
        QTest::newRow("the shared sticky folder itself") << 0755 << false << 01777 << false << false
                                                          << "parent/leaf: writable by others";
        QTest::newRow("ours under a sticky folder of another user")
            << 01777 << true << 0755 << false << false << "parent: belongs to another user (uid 65534)";
    }
    void check()
    {
        QFETCH(int, parent_mode);
        QFETCH(bool, parent_other);
        QFETCH(int, leaf_mode);
        QFETCH(bool, leaf_other);
        QFETCH(bool, trusted);
        QFETCH(QString, why);
        if ((parent_other || leaf_other || (parent_mode & 01000)) && ::geteuid() != 0)
            QSKIP("needs root to give a folder to another account or make a root-owned sticky folder");
        const QString parent = testenv::root() + "/parent";
        const QString leaf = parent + "/leaf";
        QVERIFY(apply(leaf, leaf_mode, leaf_other));
        QVERIFY(apply(parent, parent_mode, parent_other));
        QString reason;
        QCOMPARE(trusted_path::check(leaf, &reason), trusted);
        if (!trusted)
            QCOMPARE(reason, testenv::root() + "/" + why);
        // A file inside a trusted folder is checked the same way.
        QVERIFY(testenv::write_file(leaf + "/package.tar", "x"));
        if (!leaf_other && !(leaf_mode & 01000)) {
            QCOMPARE(trusted_path::check(leaf + "/package.tar"), trusted);
            QFile::setPermissions(leaf + "/package.tar", QFile::permissions(leaf + "/package.tar") | QFile::WriteOther);
            QVERIFY(!trusted_path::check(leaf + "/package.tar"));
        }
    }

    // A symbolic link is judged by what it leads to; nothing there is not
    // trusted.
    void links_and_missing_paths()
    {
        const QString open = testenv::root() + "/open";
        QVERIFY(apply(open, 0777, false));
        QVERIFY(QFile::link(open, testenv::root() + "/looks-private"));
        QVERIFY(!trusted_path::check(testenv::root() + "/looks-private"));
        QString why;
        QVERIFY(!trusted_path::check(testenv::root() + "/nothing", &why));
        QVERIFY(why.startsWith(testenv::root() + "/nothing: "));
        QVERIFY(!trusted_path::check(QString()));
    }

    // A program copied to a prefix finds <prefix>/share/zandrel-pro when that
    // is trusted; made writable by others or given to another account, the
    // folder is refused with a warning and the program has no data folder:
    // its look is the built-in one.
    void data_root_of_a_copied_program_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("other");
        QTest::addColumn<QString>("why");
        QTest::newRow("trusted") << 0755 << false << "";
        QTest::newRow("writable by others") << 0777 << false << "writable by others";
        QTest::newRow("another account's") << 0755 << true << "belongs to another user (uid 65534)";
    }
    void data_root_of_a_copied_program()
    {
        QFETCH(int, mode);
        QFETCH(bool, other);
        QFETCH(QString, why);
        if (other && ::geteuid() != 0)
            QSKIP("needs root to give a folder to another account");
        const QString prefix = testenv::root() + "/opt";
        const QString data = prefix + "/share/zandrel-pro";
        QVERIFY(testenv::write_file(data + "/assets/icon.png", "png"));
        QVERIFY(testenv::write_file(data + "/zandrel_pro/themes/default.yaml",
                                    "name: default\nlabel: \"Someone else's\"\nbg_color: \"#ff00ff\"\n"));
        QVERIFY(apply(data, mode, other));
        const QString program = prefix + "/bin/zandrel-pro";
        if (why.isEmpty()) {
            QCOMPARE(datadirs::root_for(program), data);
            return;
        }
        QTest::ignoreMessage(QtWarningMsg, qPrintable("data folder " + data + " refused: " + data + ": " + why));
        QCOMPARE(datadirs::root_for(program), QString());
        QCOMPARE(datadirs::root_for(program), QString());  // said once
        // No data folder: the themes are the built-in look alone.
        const theme::ThemeTable none = theme::load_themes(QString());
        QCOMPARE(none.names(), QStringList{"default"});
        QVERIFY(none.get(QStringLiteral("default")).label != QStringLiteral("Someone else's"));
    }
};

ZANDREL_TEST_MAIN(TestTrustedPath)
#include "tst_trusted_path.moc"
