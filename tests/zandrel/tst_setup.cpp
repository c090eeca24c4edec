/*
 * Runs setup's install, uninstall, link and autostart functions inside the test process and
 * compares the files, links, printed lines and tool calls they leave behind, mostly byte for byte.
 * Before every case, init() resets the environment and puts logging replacements for the desktop
 * tools in place. A case then sets variables such as XDG_DATA_HOME, calls setup, usually with
 * Options whose output points at a local QByteArray, and checks the result against text built by
 * the helpers at the top. The cases share the process environment, so a case that narrows PATH has
 * to restore it before its first check.
 */
#include "support/testenv.h"

#include "zandrel/runner.h"
#include "zandrel/setup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The entry is split around its Exec line, the one line that differs between cases. The comparison
// covers the whole file, so key order and every byte here count.
const QByteArray APP_ENTRY_HEAD =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Zandrel\n"
    "GenericName=Hardware Monitor\n"
    "Comment=GPU and CPU thermal gauges for Linux gamers\n"
    "Icon=zandrel\n";
const QByteArray APP_ENTRY_TAIL =
    "Terminal=false\n"
    "Categories=Utility;System;Monitor;\n"
    "Keywords=temperature;thermal;gpu;cpu;ram;gauge;hardware;monitor;sensor;\n"
    "StartupWMClass=zandrel\n"
    "StartupNotify=false\n";

// The command goes in as given, so the caller passes it already quoted and escaped:
// "/r/Z.AppImage" with its quotes yields Exec="/r/Z.AppImage".
QByteArray app_entry(const QByteArray& exec)
{
    return APP_ENTRY_HEAD + "Exec=" + exec + "\n" + APP_ENTRY_TAIL;
}

// Takes the whole command line rather than a path, because plain and unsafe paths are wrapped in
// bash differently. The text is that of an enabled entry.
QByteArray autostart_entry(const QByteArray& exec_line)
{
    return "[Desktop Entry]\nType=Application\nName=Zandrel\nExec=" + exec_line
           + "\nHidden=false\nX-GNOME-Autostart-enabled=true\n";
}

// desktop-file-validate's errors and warnings about `path` (hints are
// left out); the "reserved character" errors are dropped when
// `allow_single_quotes`.
QStringList validation_errors(const QString& path, bool allow_single_quotes = false)
{
    // The findings are taken from the printed text of both streams; the exit code is not looked
    // at.
    const runner::Result r = testenv::run_tool({"desktop-file-validate", path});
    QStringList errors;
    for (const QString& line : QString::fromUtf8(r.out + r.err).split('\n', Qt::SkipEmptyParts)) {
        if (!line.contains("error:") && !line.contains("warning:"))
            continue;
        // The filter goes by the message, so it drops each line of this kind, whichever character
        // the line names.
        if (allow_single_quotes && line.contains("contains a reserved character"))
            continue;
        errors << line;
    }
    // A tool that did not start prints nothing, which would look like a valid file. The extra line
    // makes the comparison with an empty list fail.
    if (!r.started)
        errors << "desktop-file-validate did not start";
    return errors;
}

// Fake desktop tools that log their arguments into the case directory.
void fake_desktop_tools()
{
    testenv::clear_fake_tools();
    // HOME is expanded when the tool runs, and appending keeps the order of the calls. The udd and
    // gtk tags tell the two tools apart in the one log.
    testenv::fake_tool("update-desktop-database", "echo \"udd $*\" >> \"$HOME/tools.log\"");
    testenv::fake_tool("gtk-update-icon-cache", "echo \"gtk $*\" >> \"$HOME/tools.log\"");
}

// Read anew on each call, so it follows the HOME of the current case.
QString home()
{
    return qEnvironmentVariable("HOME");
}

// Gives an empty string when the path is not a symbolic link. A link whose target is missing still
// gives its target path, which the dangling-link case depends on.
QString link_target(const QString& path)
{
    return QFile::symLinkTarget(path).isEmpty() ? QString() : QFileInfo(path).symLinkTarget();
}

}  // namespace

// Qt Test runs the private slots in order, with init() before each one and before each row of a
// _data function. QVERIFY and QCOMPARE return from the slot on failure, so nothing after a failed
// check runs.
class TestSetup : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        // Values inherited from the shell that started the tests would turn the non-AppImage cases
        // into AppImage ones.
        qunsetenv("APPIMAGE");
        qunsetenv("APPDIR");
        fake_desktop_tools();
    }

    void entry_texts_data()
    {
        QTest::addColumn<bool>("appimage");
        QTest::addColumn<bool>("xdg_data");
        QTest::newRow("not an AppImage") << false << false;
        QTest::newRow("AppImage, default data home") << true << false;
        QTest::newRow("AppImage, XDG_DATA_HOME set") << true << true;
    }
    void entry_texts()
    {
        QFETCH(bool, appimage);
        QFETCH(bool, xdg_data);
        const QString root = testenv::root();
        if (appimage)
            testenv::as_appimage(root + "/dl/Zandrel-1.1.13-x86_64.AppImage");
        // The variable is unset rather than left alone in the other rows, so that they test the
        // built-in default below HOME.
        if (xdg_data)
            qputenv("XDG_DATA_HOME", (root + "/xdgdata").toUtf8());
        else
            qunsetenv("XDG_DATA_HOME");

        QByteArray out;
        QString error;
        setup::Options opt;
        opt.output = &out;
        QVERIFY2(setup::install(opt, &error), qPrintable(error));

        // XDG_DATA_HOME moves the AppImage link only: with it set, the link is expected in
        // root/xdgdata/zandrel, while the entries and the icon are still expected below
        // HOME/.local/share.
        const QString link = (xdg_data ? root + "/xdgdata" : home() + "/.local/share") + "/zandrel/Zandrel.AppImage";
        // Outside an AppImage the entries start the running executable. Since setup runs in this
        // process, that is the test binary itself.
        const QString program = QFileInfo("/proc/self/exe").symLinkTarget();
        const QByteArray exec = "\"" + (appimage ? link : program).toUtf8() + "\"";
        QCOMPARE(testenv::read_file(home() + "/.local/share/applications/zandrel.desktop"), app_entry(exec));
        // The double quotes around the path sit inside the single-quoted script, so bash still
        // sees the path as one word.
        QCOMPARE(testenv::read_file(home() + "/.config/autostart/zandrel.desktop"),
                 autostart_entry("bash -c 'sleep 8 && " + exec + "'"));
        // Outside an AppImage no link is made at all, so its absence is checked as well.
        if (appimage)
            QCOMPARE(link_target(link), root + "/dl/Zandrel-1.1.13-x86_64.AppImage");
        else
            QVERIFY(!QFileInfo(link).isSymLink());

        // The lines are expected in the order icon, link, app entry, autostart, with the link line
        // present only for an AppImage.
        QByteArray expected_out = "icon      -> " + (home() + "/.local/share/icons/hicolor/256x256/apps/zandrel.png").toUtf8()
                                  + "\n";
        if (appimage)
            expected_out += "appimage  -> " + link.toUtf8() + "\n";
        expected_out += "app entry -> " + (home() + "/.local/share/applications/zandrel.desktop").toUtf8() + "\n"
                        + "autostart -> " + (home() + "/.config/autostart/zandrel.desktop").toUtf8() + "\n"
                        + "\nDone. Zandrel will appear in your app grid and auto-start on login.\n";
        QCOMPARE(out, expected_out);
        // An exact match shows that each tool ran once, the database update before the icon cache,
        // each with its own directory.
        QCOMPARE(testenv::read_file(home() + "/tools.log"),
                 "udd " + (home() + "/.local/share/applications").toUtf8() + "\ngtk -f -t "
                     + (home() + "/.local/share/icons/hicolor").toUtf8() + "\n");

        // The icon is the shipped one, with its mode and modification time.
        const QString icon = home() + "/.local/share/icons/hicolor/256x256/apps/zandrel.png";
        QCOMPARE(testenv::read_file(icon), testenv::read_file(setup::icon_source()));
        QCOMPARE(QFileInfo(icon).lastModified(), QFileInfo(setup::icon_source()).lastModified());
        QCOMPARE(QFileInfo(icon).permissions(), QFileInfo(setup::icon_source()).permissions());

        // The skip comes after the text comparisons, so a machine without the validator loses only
        // the format check.
        if (!runner::available("desktop-file-validate"))
            QSKIP("desktop-file-validate is not installed");
        QCOMPARE(validation_errors(home() + "/.local/share/applications/zandrel.desktop"), QStringList());
        // The autostart line keeps its single-quoted bash form; the
        // validator reads single quotes as reserved characters, nothing else.
        QCOMPARE(validation_errors(home() + "/.config/autostart/zandrel.desktop", true), QStringList());
    }

    // The command either entry starts is an executable file: the running
    // program, or the AppImage through the stable link.
    void entries_start_an_executable_data()
    {
        QTest::addColumn<bool>("appimage");
        QTest::newRow("not an AppImage") << false;
        QTest::newRow("AppImage") << true;
    }
    void entries_start_an_executable()
    {
        QFETCH(bool, appimage);
        if (appimage) {
            const QString image = testenv::root() + "/dl/Zandrel.AppImage";
            // The image has to exist here and be executable, because the checks below look through
            // the link at the file it points to.
            QVERIFY(testenv::write_file(image, "#!/bin/sh\n"));
            QVERIFY(QFile::setPermissions(image, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            testenv::as_appimage(image);
        }
        QByteArray out;
        setup::Options opt;
        opt.output = &out;
        QVERIFY(setup::install(opt));

        // Exec="<path>" and Exec=bash -c 'sleep 8 && "<path>"'
        static const QRegularExpression app("^Exec=\"([^\"]+)\"$", QRegularExpression::MultilineOption);
        // MultilineOption lets ^ and $ match at line ends, so the pattern finds the Exec line
        // within the whole entry. Group 1 is the path without its quotes, which works because
        // these paths contain no quote of their own.
        static const QRegularExpression autostart("^Exec=bash -c 'sleep 8 && \"([^\"]+)\"'$",
                                                  QRegularExpression::MultilineOption);
        const QRegularExpressionMatch a =
            app.match(QString::fromUtf8(testenv::read_file(home() + "/.local/share/applications/zandrel.desktop")));
        const QRegularExpressionMatch b =
            autostart.match(QString::fromUtf8(testenv::read_file(home() + "/.config/autostart/zandrel.desktop")));
        QVERIFY(a.hasMatch());
        QVERIFY(b.hasMatch());
        for (const QString& command : {a.captured(1), b.captured(1)}) {
            const QFileInfo fi(command);
            // isFile and isExecutable follow the link, so a link to a missing or non-executable
            // image fails here.
            QVERIFY2(fi.isAbsolute() && fi.isFile() && fi.isExecutable(), qPrintable(command));
        }
    }

    // A path with characters that mean something to a shell or to the
    // desktop entry format reaches bash as an argument, escaped for Exec.
    void unsafe_path_is_an_argument()
    {
        // One path gathers a space, a command substitution, backticks, both kinds of quotes and a
        // percent sign.
        const QString data = testenv::root() + "/data $(touch PWNED) `x` 'q\" 100%";
        qputenv("XDG_DATA_HOME", data.toUtf8());
        testenv::as_appimage(testenv::root() + "/App.AppImage");
        QByteArray out;
        setup::Options opt;
        opt.output = &out;
        QVERIFY(setup::install(opt));

        // Two layers of escaping apply. Quoting for Exec puts a backslash before the dollar sign,
        // backtick and double quote, and the desktop entry's string format then doubles that
        // backslash, so $ is stored as \\$. The percent sign is doubled because a single one
        // starts a field code: 100% becomes 100%%. The single quote needs nothing inside double
        // quotes.
        const QByteArray escaped = "\"" + testenv::root().toUtf8()
                                   + "/data \\\\$(touch PWNED) \\\\`x\\\\` 'q\\\\\" 100%%/zandrel/Zandrel.AppImage\"";
        QCOMPARE(testenv::read_file(home() + "/.local/share/applications/zandrel.desktop"), app_entry(escaped));
        // With both layers undone, bash receives the script sleep 8 && "$0" and the path as the
        // next argument, which becomes $0. The shell expands the path as data and never parses it
        // as code.
        QCOMPARE(testenv::read_file(home() + "/.config/autostart/zandrel.desktop"),
                 autostart_entry("bash -c \"sleep 8 && \\\\\"\\\\$0\\\\\"\" " + escaped));
        // Escaping belongs to the entry text only; on disk the link lies under the raw path.
        QCOMPARE(link_target(data + "/zandrel/Zandrel.AppImage"), testenv::root() + "/App.AppImage");

        if (!runner::available("desktop-file-validate"))
            QSKIP("desktop-file-validate is not installed");
        QCOMPARE(validation_errors(home() + "/.local/share/applications/zandrel.desktop"), QStringList());
        // No exception for single quotes is needed here, since this form wraps the script in
        // double quotes and the path's own single quote lies inside a quoted argument.
        QCOMPARE(validation_errors(home() + "/.config/autostart/zandrel.desktop"), QStringList());
    }

    // A link left dangling by a deleted image is replaced by the next
    // launch; not running as an AppImage leaves it alone.
    void dangling_link_replaced()
    {
        const QString link = home() + "/.local/share/zandrel/Zandrel.AppImage";
        // QFile::link does not create missing parent directories.
        QDir().mkpath(QFileInfo(link).absolutePath());
        QVERIFY(QFile::link(testenv::root() + "/gone.AppImage", link));
        setup::sync_appimage_link();
        // The target is compared because an existence check follows the link and would be false
        // whether the dangling link stayed or went.
        QCOMPARE(link_target(link), testenv::root() + "/gone.AppImage");

        testenv::as_appimage(testenv::root() + "/new.AppImage");
        setup::sync_appimage_link();
        QCOMPARE(link_target(link), testenv::root() + "/new.AppImage");
    }

    // A link that cannot be made ends the install after the icon; the same
    // failure on a normal launch is ignored and the old link stays.
    void unwritable_link_stops_install()
    {
        const QString data = testenv::root() + "/data";
        qputenv("XDG_DATA_HOME", data.toUtf8());
        testenv::as_appimage(testenv::root() + "/App.AppImage");
        // The data directory is a file: nothing can be created below it.
        QVERIFY(testenv::write_file(data + "/zandrel", "not a directory"));
        QString error;
        QByteArray out;
        setup::Options opt;
        opt.output = &out;
        QVERIFY(!setup::install(opt, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo::exists(home() + "/.local/share/icons/hicolor/256x256/apps/zandrel.png"));
        // The link is made before the entries, so a failure there leaves no entry that starts a
        // missing link.
        QVERIFY(!QFileInfo::exists(home() + "/.local/share/applications/zandrel.desktop"));
        setup::sync_appimage_link();  // no crash, no effect
        QCOMPARE(testenv::read_file(data + "/zandrel"), QByteArray("not a directory"));
    }

    void missing_tool_stops_install_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QByteArray>("log");
        QTest::newRow("update-desktop-database") << "update-desktop-database" << QByteArray();
        // The log column is the expected first three bytes of tools.log. With the first tool
        // missing nothing was logged; with the second missing, the first had already run and left
        // udd.
        QTest::newRow("gtk-update-icon-cache") << "gtk-update-icon-cache" << QByteArray("udd");
    }
    void missing_tool_stops_install()
    {
        QFETCH(QString, missing);
        QFETCH(QByteArray, log);
        // Removes the replacement that init() put in place.
        QFile::remove(testenv::bin_dir() + "/" + missing);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", testenv::bin_dir().toUtf8());  // the real tools are out of reach
        QByteArray out;
        QString error;
        setup::Options opt;
        opt.output = &out;
        const bool ok = setup::install(opt, &error);
        // Restored ahead of the first check, because a failing check returns from the slot and
        // would leave the narrowed PATH in the process.
        qputenv("PATH", path);
        QVERIFY(!ok);
        QVERIFY2(error.contains(missing), qPrintable(error));
        // The entries written before the tool stay; the closing line is not printed.
        QVERIFY(QFileInfo::exists(home() + "/.local/share/applications/zandrel.desktop"));
        QVERIFY(QFileInfo::exists(home() + "/.config/autostart/zandrel.desktop"));
        QVERIFY(!out.contains("Done."));
        // Only the tag is compared, not the arguments after it.
        QCOMPARE(testenv::read_file(home() + "/tools.log").left(3), log);
    }

    void missing_icon_writes_nothing()
    {
        // A data folder without the icon.
        const QString appdir = testenv::as_appimage(QString());
        // The folder exists but holds no icon.png, so the icon alone is what the install lacks.
        QDir().mkpath(appdir + "/usr/share/zandrel-pro/assets");
        // Confirms the precondition: the source path points into this AppDir even though the file
        // is absent, so no other icon is picked up.
        QCOMPARE(setup::icon_source(), appdir + "/usr/share/zandrel-pro/assets/icon.png");
        QByteArray out;
        setup::Options opt;
        opt.output = &out;
        QVERIFY(!setup::install(opt));
        // The icon is the first step of an install, so failing there leaves no printed line, no
        // entry and no tool call.
        QVERIFY(out.isEmpty());
        QVERIFY(!QFileInfo::exists(home() + "/.local/share/icons/hicolor/256x256/apps/zandrel.png"));
        QVERIFY(!QFileInfo::exists(home() + "/.local/share/applications/zandrel.desktop"));
        QVERIFY(!QFileInfo::exists(home() + "/tools.log"));
    }

    // A tool that hangs is killed after its time-out; the install goes on.
    void hanging_tool_times_out()
    {
        // It would outlast the hang bound.
        testenv::fake_tool("update-desktop-database", "exec sleep 100000");
        // Shared ownership keeps the buffer and the flag alive for as long as a copy of the lambda
        // exists, even if this slot has already returned.
        auto out = std::make_shared<QByteArray>();
        auto installed = std::make_shared<bool>(false);
        setup::Options opt;
        opt.output = out.get();
        // Short enough that the install gives up on the tool long before the hang bound is
        // reached.
        opt.tool_timeout_ms = 300;
        // The lambda captures out although its body does not use it: opt.output is a raw pointer
        // and would not keep the buffer alive.
        QVERIFY2(testenv::returns_within_bound([opt, out, installed] { *installed = setup::install(opt); }),
                 "the hanging tool was waited for");
        // A time-out does not count as a failure, unlike a tool that is missing.
        QVERIFY(*installed);
        QVERIFY(out->endsWith("Done. Zandrel will appear in your app grid and auto-start on login.\n"));
    }

    void uninstall_removes_everything()
    {
        testenv::as_appimage(testenv::root() + "/App.AppImage");
        QByteArray out;
        setup::Options opt;
        opt.output = &out;
        // Points the lock at a file below the test root, so the uninstall removes that one and not
        // the lock of a real session.
        opt.run_lock = testenv::root() + "/run-user/zandrel.lock";
        // With no option after the program name, main() installs, which gives the uninstall real
        // files to remove.
        QVERIFY(setup::main({"zandrel"}, opt));
        QVERIFY(testenv::write_file(opt.run_lock, ""));
        // Settings and state, and a link inside pointing out of the directory.
        const QString outside = testenv::root() + "/outside.txt";
        QVERIFY(testenv::write_file(outside, "keep"));
        QVERIFY(testenv::write_file(home() + "/.config/zandrel/config.yaml", "poll_ms: 500\n"));
        QVERIFY(testenv::write_file(home() + "/.config/zandrel/sub/state.json", "{}"));
        // Clearing the directory has to delete this link itself and not the file it points to.
        QVERIFY(QFile::link(outside, home() + "/.config/zandrel/sub/link"));
        // Drops what the install logged, so that the comparison below sees the uninstall's calls
        // alone.
        QFile::remove(home() + "/tools.log");

        out.clear();
        // The option is found behind another one, not just in first place.
        QVERIFY(setup::main({"zandrel", "--foreground", "--uninstall"}, opt));
        // The list also gives the order in which the removals are printed.
        const QStringList removed{home() + "/.local/share/applications/zandrel.desktop",
                                  home() + "/.config/autostart/zandrel.desktop",
                                  home() + "/.local/share/icons/hicolor/256x256/apps/zandrel.png",
                                  home() + "/.local/share/zandrel/Zandrel.AppImage", opt.run_lock,
                                  home() + "/.config/zandrel"};
        QByteArray expected;
        for (const QString& p : removed) {
            // exists() follows links and is false for a dangling one, so isSymLink() is needed to
            // notice a link that was left behind.
            QVERIFY2(!QFileInfo(p).exists() && !QFileInfo(p).isSymLink(), qPrintable(p));
            expected += "removed " + p.toUtf8() + "\n";
        }
        QCOMPARE(out, expected + "Done.\n");
        QCOMPARE(testenv::read_file(outside), QByteArray("keep"));
        // Uninstalling refreshes the desktop database only; the icon cache tool is not called.
        QCOMPARE(testenv::read_file(home() + "/tools.log"),
                 "udd " + (home() + "/.local/share/applications").toUtf8() + "\n");

        // A second run finds nothing to remove and says so by saying nothing.
        out.clear();
        QVERIFY(setup::uninstall(opt));
        QCOMPARE(out, QByteArray("Done.\n"));
    }

    // The autostart switch: off, the entry stays with the lines that switch
    // it off, and a later install (a launch without the menu entry) keeps it
    // so; on again, it is the installed entry once more.
    void switched_off_autostart_stays_off()
    {
        QByteArray out;
        setup::Options opt;
        opt.output = &out;
        QVERIFY(setup::install(opt));
        const QString autostart = home() + "/.config/autostart/zandrel.desktop";
        const QByteArray on = testenv::read_file(autostart);
        QVERIFY(setup::autostart_enabled());

        QVERIFY(setup::set_autostart(false));
        QVERIFY(setup::autostart_exists());
        QVERIFY(!setup::autostart_enabled());
        // The expected text is the enabled entry with just its last two lines flipped, so the
        // comparison also shows that the Exec line survives the switch.
        QByteArray off = on;
        off.replace("Hidden=false\nX-GNOME-Autostart-enabled=true\n", "Hidden=true\nX-GNOME-Autostart-enabled=false\n");
        QCOMPARE(testenv::read_file(autostart), off);

        QVERIFY(QFile::remove(home() + "/.local/share/applications/zandrel.desktop"));
        out.clear();
        QVERIFY(setup::install(opt));
        QCOMPARE(testenv::read_file(autostart), off);
        // The autostart entry is not rewritten, so it is not reported, and the closing line no
        // longer promises a start on login.
        QVERIFY(!out.contains("autostart ->"));
        QVERIFY(out.endsWith("\nDone. Zandrel will appear in your app grid.\n"));

        QVERIFY(setup::set_autostart(true));
        QVERIFY(setup::autostart_enabled());
        QCOMPARE(testenv::read_file(autostart), on);
    }

    // The edition's part of the uninstall runs first, while the settings
    // directory still holds its records; when it fails, nothing else goes.
    void uninstall_runs_the_edition_step_first()
    {
        QVERIFY(testenv::write_file(home() + "/.local/share/applications/zandrel.desktop", "x"));
        QVERIFY(testenv::write_file(home() + "/.config/zandrel/config.yaml", "poll_ms: 500\n"));
        QByteArray out;
        setup::Options opt;
        opt.output = &out;
        // The file does not exist, which an uninstall passes over without an error.
        opt.run_lock = testenv::root() + "/none.lock";
        bool settings_there = false;
        bool step_ok = false;
        // The step is held by setup from one call to the next and uses these locals by reference,
        // so it must not outlive this function.
        setup::set_uninstall_step([&](const setup::Options&, QString* error) {
            settings_there = QFileInfo::exists(home() + "/.config/zandrel/config.yaml");
            // The error pointer may be null: the second uninstall below passes none.
            if (!step_ok && error)
                *error = "step failed";
            return step_ok;
        });
        QString error;
        QVERIFY(!setup::uninstall(opt, &error));
        QCOMPARE(error, QStringLiteral("step failed"));
        // The app entry is the first item of a normal uninstall, so its presence shows that the
        // step ran before any removal.
        QVERIFY(QFileInfo::exists(home() + "/.local/share/applications/zandrel.desktop"));
        step_ok = true;
        QVERIFY(setup::uninstall(opt));
        // An empty function takes the step out again, so later cases uninstall without it.
        setup::set_uninstall_step({});
        // Each run of the step overwrites the flag, so this value comes from the second,
        // successful run.
        QVERIFY(settings_there);
        QVERIFY(!QFileInfo::exists(home() + "/.config/zandrel"));
    }

    // An item that cannot be removed (here a directory where the autostart
    // entry belongs) ends the uninstall with a failure: the items after it
    // and the configuration stay, and "Done." is not printed.
    void uninstall_failure_is_reported()
    {
        QVERIFY(testenv::write_file(home() + "/.local/share/applications/zandrel.desktop", "x"));
        // Removing a file by name fails on a directory, which makes this item impossible to remove
        // even for a privileged user.
        QVERIFY(QDir().mkpath(home() + "/.config/autostart/zandrel.desktop"));
        QVERIFY(testenv::write_file(home() + "/.config/zandrel/config.yaml", "poll_ms: 500\n"));
        QByteArray out;
        QString error;
        setup::Options opt;
        opt.output = &out;
        opt.run_lock = testenv::root() + "/none.lock";
        QVERIFY(!setup::uninstall(opt, &error));
        QVERIFY2(error.contains(home() + "/.config/autostart/zandrel.desktop"), qPrintable(error));
        // The app entry comes before the failing item, so it is already gone and reported.
        QCOMPARE(out, "removed " + (home() + "/.local/share/applications/zandrel.desktop").toUtf8() + "\n");
        QVERIFY(QFileInfo::exists(home() + "/.config/zandrel/config.yaml"));
        // The database update belongs to the end of the uninstall and is not reached after a
        // failure.
        QVERIFY(!QFileInfo::exists(home() + "/tools.log"));
    }

    // The configuration directory replaced by a link: the link goes, the
    // directory it points at stays.
    void uninstall_does_not_follow_config_link()
    {
        const QString target = testenv::root() + "/elsewhere";
        QVERIFY(testenv::write_file(target + "/precious.txt", "keep"));
        // The parent has to exist before the link can be created in it.
        QDir().mkpath(home() + "/.config");
        QVERIFY(QFile::link(target, home() + "/.config/zandrel"));
        QByteArray out;
        setup::Options opt;
        opt.output = &out;
        opt.run_lock = testenv::root() + "/none.lock";
        QVERIFY(setup::uninstall(opt));
        QVERIFY(!QFileInfo(home() + "/.config/zandrel").isSymLink());
        // Deleting through the link would have emptied the target directory, so the file's content
        // is the proof that it was not followed.
        QCOMPARE(testenv::read_file(target + "/precious.txt"), QByteArray("keep"));
        // The link is reported under the same path and in the same words as a real settings
        // directory.
        QCOMPARE(out, "removed " + (home() + "/.config/zandrel").toUtf8() + "\nDone.\n");
    }
};

// The class is defined in a source file, so its generated meta-object code has to be included
// below, after the class definition.
ZANDREL_TEST_MAIN(TestSetup)
#include "tst_setup.moc"
