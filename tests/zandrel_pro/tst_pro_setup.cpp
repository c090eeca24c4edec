/*
 * Runs the Pro desktop integration end to end on real files: writing the desktop entry, icon and
 * stable copy of the AppImage, and sweeping out stray entries with their icons. A case starts from
 * a fresh environment with APPIMAGE unset, and acts as an AppImage run only after calling
 * as_appimage(). The two helpers pass the result of install_once() or sync() on to
 * refresh_database(), so the database is refreshed only when asked for. A fake
 * update-desktop-database appends its arguments to a log, which the cases read back to count the
 * runs.
 */
#include "support/testenv.h"

#include "zandrel/desktop_entry.h"
#include "zandrel/runner.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/pro_setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QString log_path()
{
    return testenv::root() + "/udd.log";
}

// Runs of update-desktop-database, one argument line each.
QStringList database_runs()
{
    // The empty piece after the last newline is skipped, so one run gives one element and an empty
    // log gives none.
    const QString log = QString::fromUtf8(testenv::read_file(log_path()));
    return log.split('\n', Qt::SkipEmptyParts);
}

QString make_appimage()
{
    // The versioned name differs from the stable copy's Zandrel-Pro.AppImage, so the two paths
    // cannot be confused. The content only has to have a size to compare, here 8 bytes.
    const QString path = testenv::root() + "/Zandrel-Pro-0.6.20-x86_64.AppImage";
    testenv::write_file(path, "ELF fake");
    return path;
}

// What the window does at start: the desktop files, then the database's
// refresh (off the GUI thread there) when they ask for it.
void install_and_refresh()
{
    if (pro_setup::install_once())
        pro_setup::refresh_database();
}
void sync_and_refresh()
{
    if (pro_setup::sync())
        pro_setup::refresh_database();
}

QString app_icon(const QString& size, const QString& file)
{
    // For example "48x48" and "zandrel.png" give 48x48/apps/zandrel.png below the theme root.
    return pro_setup::icon_theme_root() + "/" + size + "/apps/" + file;
}

}  // namespace

class TestProSetup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // "$*" joins the arguments with spaces into one line. UDD_LOG is expanded when the tool
        // runs, not here, so init() can set the log anew for each case.
        testenv::fake_tool("update-desktop-database", "echo \"$*\" >> \"$UDD_LOG\"");
    }

    void init()
    {
        testenv::fresh();
        qputenv("UDD_LOG", QFile::encodeName(log_path()));
        // A value inherited from the calling environment would turn every case into an AppImage
        // run.
        qunsetenv("APPIMAGE");
    }

    void install_once_writes_entry_icon_and_copy()
    {
        const QString release = make_appimage();
        testenv::as_appimage(release);
        install_and_refresh();
        // The whole file is compared, so key order and the final newline count too. Exec names the
        // stable copy, not the versioned release, and is quoted.
        const QByteArray expected =
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zandrel Pro\n"
            "GenericName=Hardware Monitor\n"
            "Comment=GPU and CPU thermal gauges for Linux gamers, Pro edition\n"
            "Icon=zandrel-pro\n"
            "Exec=\"" + QFile::encodeName(autostart::stable_link()) + "\"\n"
            "Terminal=false\n"
            "Categories=Utility;System;Monitor;\n"
            "Keywords=temperature;thermal;gpu;cpu;ram;gauge;hardware;monitor;sensor;\n"
            "StartupWMClass=zandrel\n"
            "StartupNotify=false\n";
        QCOMPARE(testenv::read_file(pro_setup::desktop_path()), expected);
        QCOMPARE(testenv::read_file(pro_setup::icon_path()), testenv::read_file(pro_setup::icon_source()));
        // Two failed reads would compare equal above, so the icon must also have content.
        QVERIFY(!testenv::read_file(pro_setup::icon_path()).isEmpty());
        QCOMPARE(QFileInfo(autostart::stable_link()).size(), QFileInfo(release).size());
        QCOMPARE(database_runs(), QStringList{pro_setup::apps_dir()});
        // The validator is optional on the machine. Its output is searched as well, since warnings
        // alone need not make it exit with a failure.
        if (runner::available("desktop-file-validate")) {
            const runner::Result r = testenv::run_tool({"desktop-file-validate", pro_setup::desktop_path()});
            QVERIFY2(r.ok() && !r.out.contains("error:") && !r.out.contains("warning:"), r.out.constData());
        }

        // Written once: an existing entry is never rewritten.
        QVERIFY(testenv::write_file(pro_setup::desktop_path(), "user's own"));
        // The second install returns false, which is why the run count below stays at 1.
        install_and_refresh();
        QCOMPARE(testenv::read_file(pro_setup::desktop_path()), QByteArray("user's own"));
        QCOMPARE(database_runs().size(), 1);
    }

    // A data home whose path holds "%" and a space still gives a valid entry.
    void exec_value_is_escaped()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(testenv::root() + "/data 100%"));
        testenv::as_appimage(make_appimage());
        install_and_refresh();
        const QByteArray entry = testenv::read_file(pro_setup::desktop_path());
        // In an Exec value "%" starts a field code, so a literal one is doubled: "/data 100%"
        // becomes "/data 100%%". The space needs no escape inside the quotes, and the match
        // includes the closing quote and line end.
        QVERIFY(entry.contains("/data 100%%/zandrel/Zandrel-Pro.AppImage\"\n"));
        if (runner::available("desktop-file-validate")) {
            const runner::Result r = testenv::run_tool({"desktop-file-validate", pro_setup::desktop_path()});
            QVERIFY2(r.ok() && !r.out.contains("error:") && !r.out.contains("warning:"), r.out.constData());
        }
    }

    void nothing_without_appimage_data()
    {
        QTest::addColumn<bool>("set");
        QTest::newRow("unset") << false;
        QTest::newRow("empty") << true;
    }
    void nothing_without_appimage()
    {
        QFETCH(bool, set);
        if (set)
            testenv::as_appimage("");
        // A sweep would delete this entry, as its name matches, so its survival shows that sync()
        // did no sweeping outside an AppImage.
        QVERIFY(testenv::write_file(pro_setup::apps_dir() + "/stray.desktop", "Name=Zandrel Pro\n"));
        install_and_refresh();
        sync_and_refresh();
        QVERIFY(!QFileInfo::exists(pro_setup::desktop_path()));
        QVERIFY(!QFileInfo::exists(autostart::stable_link()));
        QVERIFY(QFileInfo::exists(pro_setup::apps_dir() + "/stray.desktop"));
        QVERIFY(database_runs().isEmpty());
    }

    // The line must begin with exactly "Name=Zandrel Pro", and the next character must not
    // continue the word. End of text, a space or a carriage return is accepted, while a letter,
    // digit or underscore makes it another name.
    void stray_name_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stray");
        QTest::newRow("exact") << "[Desktop Entry]\nName=Zandrel Pro\n" << true;
        QTest::newRow("at end without newline") << "Name=Zandrel Pro" << true;
        QTest::newRow("suffix") << "Name=Zandrel Pro (AppImage)\n" << true;
        QTest::newRow("crlf") << "Name=Zandrel Pro\r\n" << true;
        QTest::newRow("longer word") << "Name=Zandrel Professional\n" << false;
        QTest::newRow("underscore") << "Name=Zandrel Pro_x\n" << false;
        QTest::newRow("digit") << "Name=Zandrel Pro2\n" << false;
        QTest::newRow("core") << "Name=Zandrel\n" << false;
        QTest::newRow("localised") << "Name[de]=Zandrel Pro\n" << false;
        QTest::newRow("indented") << " Name=Zandrel Pro\n" << false;
    }
    void stray_name()
    {
        QFETCH(QString, text);
        QFETCH(bool, stray);
        QCOMPARE(pro_setup::has_stray_name(text), stray);
    }

    void sweep_removes_strays_and_safe_icons()
    {
        const QString apps = pro_setup::apps_dir();
        // The spaces around the Icon value are trimmed: the sweep must find appimagekit_abc-zp and
        // remove both its 48x48 PNG and its scalable SVG.
        QVERIFY(testenv::write_file(apps + "/appimagekit_abc-Zandrel_Pro.desktop",
                                    "[Desktop Entry]\nName=Zandrel Pro\nIcon= appimagekit_abc-zp \n"));
        // The entry goes but its icon stays, because "zandrel" is the core application's own icon
        // name.
        QVERIFY(testenv::write_file(apps + "/by-core-icon.desktop", "Name=Zandrel Pro\nIcon=zandrel\n"));
        // Joined to 48x48/apps, this value would climb two levels and reach victim.png in the
        // theme root, which is among the kept icons. Only the entry may go.
        QVERIFY(testenv::write_file(apps + "/by-path.desktop", "Name=Zandrel Pro\nIcon=../../victim\n"));
        QVERIFY(testenv::write_file(apps + "/abs-path.desktop", "Name=Zandrel Pro\nIcon=/tmp/victim.png\n"));
        QVERIFY(testenv::write_file(apps + "/other.desktop", "Name=Zandrel Professional\nIcon=other\n"));
        // The name matches here too, but this is the entry the application installs itself, so its
        // file name exempts it.
        QVERIFY(testenv::write_file(apps + "/zandrel-pro.desktop", "Name=Zandrel Pro\nIcon=zandrel-pro\n"));
        QVERIFY(testenv::write_file(apps + "/sub/nested.desktop", "Name=Zandrel Pro\n"));
        // The name line matches, yet a file that is not valid UTF-8 is left alone.
        QVERIFY(testenv::write_file(apps + "/bad-utf8.desktop", "Name=Zandrel Pro\n\xff\n"));
        QVERIFY(testenv::write_file(apps + "/shout.DESKTOP", "Name=Zandrel Pro\n"));
        const QStringList kept_icons = {app_icon("48x48", "zandrel.png"), app_icon("256x256", "zandrel-pro.png"),
                                        app_icon("48x48", "other.png"), pro_setup::icon_theme_root() + "/victim.png"};
        for (const QString& icon : kept_icons)
            QVERIFY(testenv::write_file(icon, "png"));
        QVERIFY(testenv::write_file(app_icon("48x48", "appimagekit_abc-zp.png"), "png"));
        QVERIFY(testenv::write_file(app_icon("scalable", "appimagekit_abc-zp.svg"), "svg"));

        QVERIFY(pro_setup::sweep_stray_entries());
        // QDir's name filters ignore case by default, so CaseSensitive keeps shout.DESKTOP out of
        // this list; it is checked separately below.
        QCOMPARE(QDir(apps).entryList({"*.desktop"}, QDir::Files | QDir::CaseSensitive),
                 QStringList({"bad-utf8.desktop", "other.desktop", "zandrel-pro.desktop"}));
        QVERIFY(QFileInfo::exists(apps + "/sub/nested.desktop"));
        QVERIFY(QFileInfo::exists(apps + "/shout.DESKTOP"));
        QVERIFY(!QFileInfo::exists(app_icon("48x48", "appimagekit_abc-zp.png")));
        QVERIFY(!QFileInfo::exists(app_icon("scalable", "appimagekit_abc-zp.svg")));
        for (const QString& icon : kept_icons)
            QVERIFY2(QFileInfo::exists(icon), qPrintable(icon));

        // The result tells whether anything was removed. With the strays gone, a second sweep
        // returns false, and sync() then asks for no refresh.
        QVERIFY(!pro_setup::sweep_stray_entries());
    }

    // Entries that are no files, or far larger than any entry, are never
    // read (a FIFO held start-up, /dev/zero ate the memory): the sweep
    // ends at once, leaves them and still removes the strays beside them,
    // and the desktop database tool, which would wait on the FIFO, is not
    // run.
    void sweep_passes_over_special_files()
    {
        const QString apps = pro_setup::apps_dir();
        QVERIFY(testenv::write_file(apps + "/stray.desktop", "Name=Zandrel Pro\n"));
        QCOMPARE(::mkfifo(QFile::encodeName(apps + "/fifo.desktop").constData(), 0600), 0);
        QVERIFY(QFile::link("/dev/zero", apps + "/zero.desktop"));
        QVERIFY(QDir().mkpath(apps + "/dir.desktop"));
        // The name line at the start would match, so only the size, a little over 2 MiB, keeps
        // this file from being taken for a stray.
        QVERIFY(testenv::write_file(apps + "/huge.desktop", "Name=Zandrel Pro\n" + QByteArray(2 << 20, '#')));
        testenv::as_appimage(make_appimage());
        // Run in a child process, a sweep that blocks shows up as a missing result instead of
        // hanging the whole test. The files it changes are on disk, so the parent can check them
        // afterwards.
        const auto out = testenv::in_child([] {
            sync_and_refresh();
            return QByteArray("done");
        });
        QVERIFY2(out.has_value(), "the sweep did not end");
        // QDir::System is needed to list the FIFO. Only stray.desktop is gone.
        QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList({"dir.desktop", "fifo.desktop", "huge.desktop", "zero.desktop"}));
        // The database tool would read the FIFO: it is not run on this folder.
        QVERIFY(database_runs().isEmpty());
        // The folder holds several unreadable entries, and the one reported is dir.desktop, the
        // first by name.
        QCOMPARE(desktop_entry::unreadable_entry(apps), apps + "/dir.desktop");
        QVERIFY(QDir(apps).removeRecursively());
        QVERIFY(testenv::write_file(apps + "/ok.desktop", "Name=Other\n"));
        // With only an ordinary entry in the folder there is nothing to report, and the result is
        // empty.
        QVERIFY(!desktop_entry::unreadable_entry(apps));
    }

    void sweep_without_directory()
    {
        // A missing applications folder counts as nothing removed, not as an error.
        QVERIFY(!pro_setup::sweep_stray_entries());
    }

    // sync refreshes the copy and runs the database only after a removal.
    void sync_runs_database_only_after_removal()
    {
        const QString release = make_appimage();
        testenv::as_appimage(release);
        QDir().mkpath(pro_setup::apps_dir());
        // The copy is made by sync() alone, without install_once() having run. The folder is
        // empty, so nothing is removed and no refresh follows.
        sync_and_refresh();
        QVERIFY(QFileInfo::exists(autostart::stable_link()));
        QVERIFY(database_runs().isEmpty());
        QVERIFY(testenv::write_file(pro_setup::apps_dir() + "/dup.desktop", "Name=Zandrel Pro\n"));
        sync_and_refresh();
        QCOMPARE(database_runs().size(), 1);
        QVERIFY(!QFileInfo::exists(pro_setup::apps_dir() + "/dup.desktop"));
    }
};

ZANDREL_TEST_MAIN(TestProSetup)
#include "tst_pro_setup.moc"
