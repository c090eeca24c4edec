/*
 * Tests starting the program at login through two desktop entries, the core's and the Pro one. The
 * Pro entry names a stable copy of the AppImage, which enable() and refresh_link() make as a hard
 * link or, across file systems, as a byte copy; sync() renews it at launch while the entry is on.
 * The tests compare inodes, modes and time stamps to tell a link from a copy and a kept file from
 * a replaced one. Tests of enabling first name the running release through as_appimage, since
 * enabling fails without one.
 */
#include "support/testenv.h"

#include "zandrel/runner.h"
#include "zandrel/setup.h"
#include "zandrel_pro/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Follows symbolic links, so equal inodes alone do not rule one out; tests that care also ask
// isSymLink. A failed stat leaves the fields zero, so compare with a file known to exist.
struct stat stat_of(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A fake release file in `dir`.
QString make_appimage(const QString& dir, const QByteArray& content = "ELF fake appimage")
{
    // The same directory always gives the same path, so a test that needs a second release has to
    // write it under another name.
    const QString path = dir + "/Zandrel-Pro-0.6.20-x86_64.AppImage";
    testenv::write_file(path, content);
    // No execute bit on purpose: the tests can then see that enabling adds it to the stable copy.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// Passes without a check where the tool is not installed. A failed QVERIFY2 returns from this
// helper only; the test is marked as failed but its caller runs on.
void validate(const QString& path)
{
    if (!runner::available("desktop-file-validate"))
        return;
    const runner::Result r = testenv::run_tool({"desktop-file-validate", path});
    QVERIFY2(r.ok() && !r.out.contains("error:") && !r.out.contains("warning:"), r.out.constData());
}

}  // namespace

class TestAutostart : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        // An APPIMAGE value from the surroundings or from an earlier test would make the program
        // look like a running AppImage; tests that want that set it themselves.
        qunsetenv("APPIMAGE");
    }

    // The STARTUP switch shows whichever entry starts the program, the core's
    // (written at the first start, also outside an AppImage) or the Pro one,
    // and switching it off ends both for good: neither a later setup nor the
    // launch's sync brings one back. On again, one entry starts the program.
    void startup_switch_data()
    {
        QTest::addColumn<bool>("appimage");
        QTest::addColumn<QString>("core");  // the core's entry: "none", "on" or "off"
        QTest::addColumn<bool>("pro");      // the Pro entry is there and on
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("on");
        // An entry that exists but is off still offers the switch; it is withheld only in the row
        // with neither an AppImage nor an entry.
        QTest::newRow("first start outside an AppImage") << false << "on" << false << true << true;
        QTest::newRow("outside, switched off before") << false << "off" << false << true << false;
        QTest::newRow("outside, no entry at all") << false << "none" << false << false << false;
        QTest::newRow("AppImage, core entry only") << true << "on" << false << true << true;
        QTest::newRow("AppImage, Pro entry only") << true << "none" << true << true << true;
        QTest::newRow("AppImage, both off") << true << "off" << false << true << false;
    }
    void startup_switch()
    {
        QFETCH(bool, appimage);
        QFETCH(QString, core);
        QFETCH(bool, pro);
        QFETCH(bool, offered);
        QFETCH(bool, on);
        // Has to come before enable(), which fails when no AppImage is set.
        if (appimage)
            testenv::as_appimage(make_appimage(testenv::root()));
        if (pro)
            QVERIFY(autostart::enable());
        // For "none" the core is not called at all, because switching it off would already write
        // an entry.
        if (core != QLatin1String("none"))
            QVERIFY(setup::set_autostart(core == QLatin1String("on")));
        QCOMPARE(autostart::switch_offered(), offered);
        QCOMPARE(autostart::switch_on(), on);

        QVERIFY(autostart::set_switch(false));
        QVERIFY(!autostart::switch_on());
        QVERIFY(!QFileInfo::exists(autostart::desktop_path()));
        // The Pro entry is deleted, but the core's must exist in its off state, even in the rows
        // that began without one. That is also why the switch is offered afterwards in all rows.
        QVERIFY(setup::autostart_exists());
        QVERIFY(autostart::switch_offered());
        // A later launch: the core's setup runs again (no menu entry) and the
        // Pro entry is synced.
        testenv::fake_tool("update-desktop-database", "exit 0");
        // Both tools are faked to succeed, so the outcome of install() does not depend on what the
        // host has installed.
        testenv::fake_tool("gtk-update-icon-cache", "exit 0");
        QVERIFY(setup::install());
        autostart::sync();
        QVERIFY(!autostart::switch_on());

        QVERIFY(autostart::set_switch(true));
        QVERIFY(autostart::switch_on());
        // Inside an AppImage the Pro entry takes over, outside it the core's does; the two checks
        // together rule out both being on, which would start the program twice.
        QCOMPARE(autostart::is_enabled(), appimage);
        QCOMPARE(setup::autostart_enabled(), !appimage);
    }

    void unsupported_without_appimage()
    {
        QVERIFY(!autostart::is_supported());
        QVERIFY(!autostart::exec_value());
        QVERIFY(!autostart::enable());
        // sync() has to do nothing here: neither the entry nor the stable copy may appear.
        autostart::sync();
        QVERIFY(!QFileInfo::exists(autostart::desktop_path()));
        QVERIFY(!QFileInfo::exists(autostart::stable_link()));
    }

    void empty_appimage_is_offered_but_fails()
    {
        testenv::as_appimage("");
        // Being supported does not promise success: enable() may still fail, and then no entry may
        // count as enabled.
        QVERIFY(autostart::is_supported());
        QVERIFY(!autostart::enable());
        QVERIFY(!autostart::is_enabled());
    }

    // Same file system: the stable copy is a hard link, executable, and the
    // entry is the exact nine lines naming the stable copy.
    void enable_hard_links_and_writes_entry()
    {
        const QString release = make_appimage(testenv::root());
        testenv::as_appimage(release);
        QVERIFY(autostart::enable());
        const struct stat a = stat_of(release), b = stat_of(autostart::stable_link());
        // The same inode means a second name for the same file, not a copy of its bytes.
        QCOMPARE(b.st_ino, a.st_ino);
        // The release was made with mode 0600, so the three execute bits were added by enable().
        QCOMPARE(b.st_mode & 0111, 0111u);
        // The path in Exec stands in double quotes, so a directory name with spaces stays one
        // argument.
        const QByteArray expected = "[Desktop Entry]\n"
                                    "Type=Application\n"
                                    "Name=Zandrel Pro\n"
                                    "Comment=GPU/CPU thermal monitoring\n"
                                    "Exec=\"" + QFile::encodeName(autostart::stable_link()) + "\"\n"
                                    "Icon=zandrel\n"
                                    "Terminal=false\n"
                                    "X-GNOME-Autostart-enabled=true\n"
                                    "Hidden=false\n";
        QCOMPARE(testenv::read_file(autostart::desktop_path()), expected);
        QVERIFY(autostart::is_enabled());
        validate(autostart::desktop_path());

        // Deleting the release file leaves a working stable copy.
        QVERIFY(QFile::remove(release));
        // The remaining name keeps the data alive; a symbolic link would dangle now and the read
        // would fail.
        QCOMPARE(testenv::read_file(autostart::stable_link()), QByteArray("ELF fake appimage"));
    }

    // Another file system: a byte copy with the release file's time stamps.
    void enable_copies_across_file_systems()
    {
        QTemporaryDir other(QStringLiteral("/dev/shm/zandrel-test-XXXXXX"));
        // Hard links cannot cross file systems, but the copying path is reached only if the two
        // directories really lie on different devices.
        if (!other.isValid() || stat_of(other.path()).st_dev == stat_of(testenv::root()).st_dev)
            QSKIP("no second file system for the release file");
        const QString release = make_appimage(other.path(), "bytes of another fs");
        // A fixed time far in the past, because a copy stamped with the current time could not be
        // mistaken for it.
        const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(release).constData(), times, 0);
        testenv::as_appimage(release);
        QVERIFY(autostart::enable());
        const struct stat s = stat_of(autostart::stable_link());
        QVERIFY(s.st_dev != stat_of(release).st_dev);
        QCOMPARE(testenv::read_file(autostart::stable_link()), QByteArray("bytes of another fs"));
        QCOMPARE(s.st_mtim.tv_sec, time_t(1000000000));
        // 0600 from the release plus the execute bits 0111 gives 0711; a copy has to carry over
        // the mode as well as the bytes.
        QCOMPARE(s.st_mode & 0777, 0711u);
    }

    void dangling_link_is_replaced()
    {
        const QString release = make_appimage(testenv::root());
        // Nothing has been enabled yet, so the directory for the stable copy may not exist.
        QDir().mkpath(QFileInfo(autostart::stable_link()).absolutePath());
        QVERIFY(QFile::link(testenv::root() + "/gone.AppImage", autostart::stable_link()));
        QVERIFY(autostart::refresh_link(release));
        // Needed besides the inode check, which would also pass if the link had merely been
        // pointed at the release.
        QVERIFY(!QFileInfo(autostart::stable_link()).isSymLink());
        QCOMPARE(stat_of(autostart::stable_link()).st_ino, stat_of(release).st_ino);
        // Writing through the dangling link would have created its target.
        QVERIFY(!QFileInfo::exists(testenv::root() + "/gone.AppImage"));
    }

    // APPIMAGE naming a symbolic link to the release: the stable copy is a
    // regular file, the release file itself (not the link).
    void target_through_symlink()
    {
        const QString release = make_appimage(testenv::root());
        const QString alias = testenv::root() + "/zandrel-pro-latest";
        QVERIFY(QFile::link(release, alias));
        testenv::as_appimage(alias);
        QVERIFY(autostart::enable());
        // On Linux a hard link made from a symbolic link names the link itself, so the alias has
        // to be resolved first.
        QVERIFY(!QFileInfo(autostart::stable_link()).isSymLink());
        QCOMPARE(stat_of(autostart::stable_link()).st_ino, stat_of(release).st_ino);
        // With the alias gone, the stable copy must still be readable, as it belongs to the
        // release file.
        QVERIFY(QFile::remove(alias));
        QCOMPARE(testenv::read_file(autostart::stable_link()), QByteArray("ELF fake appimage"));
    }

    // A link to some other file is replaced, not written through.
    void link_to_other_file_is_not_followed()
    {
        const QString release = make_appimage(testenv::root());
        const QString victim = testenv::root() + "/victim";
        QVERIFY(testenv::write_file(victim, "untouched"));
        QDir().mkpath(QFileInfo(autostart::stable_link()).absolutePath());
        QVERIFY(QFile::link(victim, autostart::stable_link()));
        QVERIFY(autostart::refresh_link(release));
        // Opening the stable path for writing would have followed the link and overwritten this
        // file.
        QCOMPARE(testenv::read_file(victim), QByteArray("untouched"));
        QCOMPARE(stat_of(autostart::stable_link()).st_ino, stat_of(release).st_ino);
    }

    // Started from the stable copy itself: left alone, entry unchanged.
    void sync_from_stable_copy_keeps_file()
    {
        testenv::as_appimage(make_appimage(testenv::root()));
        QVERIFY(autostart::enable());
        const QByteArray entry = testenv::read_file(autostart::desktop_path());
        // The program now runs from the very file that a refresh would replace, so source and
        // target are the same.
        testenv::as_appimage(autostart::stable_link());
        const auto before = stat_of(autostart::stable_link());
        autostart::sync();
        const auto after = stat_of(autostart::stable_link());
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);  // not even re-chmodded
        QCOMPARE(testenv::read_file(autostart::desktop_path()), entry);
        // A single file in the directory shows that no temporary file was left behind.
        QVERIFY(QDir(QFileInfo(autostart::stable_link()).absolutePath()).entryList(QDir::Files).size() == 1);
    }

    // A rebuilt release at another path is picked up by sync when enabled,
    // and ignored when not.
    void sync_follows_new_release_only_when_enabled()
    {
        const QString first = make_appimage(testenv::root());
        testenv::as_appimage(first);
        QVERIFY(autostart::enable());
        const QString second = testenv::root() + "/new/Zandrel-Pro-0.6.21.AppImage";
        QVERIFY(testenv::write_file(second, "new build"));
        testenv::as_appimage(second);
        autostart::sync();
        // The stable copy now shares the inode of the second release, so it was replaced and not
        // merely kept.
        QCOMPARE(stat_of(autostart::stable_link()).st_ino, stat_of(second).st_ino);

        // The entry file still exists but is switched off, so the test tells an enabled entry from
        // one that is merely present.
        QVERIFY(testenv::write_file(autostart::desktop_path(), "[Desktop Entry]\nHidden=true\n"));
        // Pointing back to the first release makes a wrong refresh visible: the inode would change
        // from the second file's to the first's.
        testenv::as_appimage(first);
        autostart::sync();
        QCOMPARE(stat_of(autostart::stable_link()).st_ino, stat_of(second).st_ino);
    }

    void is_enabled_reading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nHidden=true\n") << false;
        // Blanks around the key and the value are ignored, but the key is case-sensitive, so the
        // lower-case one in the next row hides nothing.
        QTest::newRow("hidden spaced") << QByteArray("[Desktop Entry]\n  Hidden = true \n") << false;
        QTest::newRow("hidden lower key") << QByteArray("[Desktop Entry]\nhidden=true\n") << true;
        // The key counts even without a group header, and either of the two keys is enough to
        // switch the entry off.
        QTest::newRow("gnome off") << QByteArray("X-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("gnome off crlf") << QByteArray("X-GNOME-Autostart-enabled=false\r\n") << false;
        QTest::newRow("gnome on") << QByteArray("X-GNOME-Autostart-enabled=true\n") << true;
        // Content that cannot be decoded counts as off, though no key says so.
        QTest::newRow("not utf-8") << QByteArray("Name=\xff\xfe\n") << false;
    }
    void is_enabled_reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        // Written directly and without an AppImage set, so the result comes from the file's
        // content alone.
        QVERIFY(testenv::write_file(autostart::desktop_path(), content));
        QCOMPARE(autostart::is_enabled(), enabled);
    }

    void is_enabled_needs_a_regular_file()
    {
        QVERIFY(!autostart::is_enabled());
        // Puts a directory where the entry should be: the path exists but is no entry.
        QDir().mkpath(autostart::desktop_path());
        QVERIFY(!autostart::is_enabled());
    }

    void disable_then_enable_again()
    {
        const QString release = make_appimage(testenv::root());
        testenv::as_appimage(release);
        QVERIFY(autostart::set_enabled(true));
        QVERIFY(autostart::set_enabled(false));
        QVERIFY(!QFileInfo::exists(autostart::desktop_path()));
        QVERIFY(!QFileInfo::exists(autostart::stable_link()));
        // Removing the stable copy drops one name of the shared inode; the release keeps its own.
        QVERIFY(QFileInfo::exists(release));
        QVERIFY(autostart::disable());  // nothing left: still fine
        QVERIFY(autostart::set_enabled(true));
        QVERIFY(autostart::is_enabled());
        QCOMPARE(stat_of(autostart::stable_link()).st_ino, stat_of(release).st_ino);
    }

    void disable_removes_link_not_target()
    {
        const QString release = make_appimage(testenv::root());
        QDir().mkpath(QFileInfo(autostart::stable_link()).absolutePath());
        // The stable path is a symbolic link here, and removing it must not reach through to the
        // release.
        QVERIFY(QFile::link(release, autostart::stable_link()));
        QVERIFY(autostart::disable());
        QVERIFY(!QFileInfo(autostart::stable_link()).isSymLink());
        QVERIFY(QFileInfo::exists(release));
    }

    void refresh_failure_keeps_old_copy()
    {
        const QString release = make_appimage(testenv::root());
        QVERIFY(autostart::refresh_link(release));
        QString error;
        QVERIFY(!autostart::refresh_link(testenv::root() + "/missing.AppImage", &error));
        QVERIFY(!error.isEmpty());
        // A failed refresh must leave the earlier copy in place, so the new one may not be
        // prepared by deleting the old one first; the file count shows that no partial file
        // remains.
        QCOMPARE(stat_of(autostart::stable_link()).st_ino, stat_of(release).st_ino);
        QCOMPARE(QDir(QFileInfo(autostart::stable_link()).absolutePath()).entryList(QDir::Files).size(), 1);
    }
};

ZANDREL_TEST_MAIN(TestAutostart)
#include "tst_autostart.moc"
