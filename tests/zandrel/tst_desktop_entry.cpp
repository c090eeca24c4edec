/*
 * Checks the text that desktop_entry produces and the way it puts that text on disk. Escaping and
 * layout are compared with exact strings, while one case writes a full entry and hands it to
 * desktop-file-validate. The remaining cases write into a new directory and look at what is left
 * there: the replaced link, the untouched link target, the absence of temporaries, and the error
 * text on failure.
 */
#include "support/testenv.h"

#include "zandrel/desktop_entry.h"
#include "zandrel/runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

class TestDesktopEntry : public QObject {
    Q_OBJECT
private slots:
    void quote_exec_arg_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/home/u/.local/share/zandrel/Zandrel-Pro.AppImage"
                               << "\"/home/u/.local/share/zandrel/Zandrel-Pro.AppImage\"";
        QTest::newRow("space") << "/a b/x" << "\"/a b/x\"";
        QTest::newRow("percent") << "/a%fb/x" << "\"/a%%fb/x\"";
        // Two escapings are stacked: quoting puts a backslash before the quote, then the
        // string-value escaping doubles that backslash, so /a"b comes out as "/a\\"b" with two.
        QTest::newRow("quote") << "/a\"b" << "\"/a\\\\\"b\"";
        QTest::newRow("dollar and backtick") << "/a$b`c" << "\"/a\\\\$b\\\\`c\"";
        // One backslash becomes two by quoting and four by the string escaping.
        QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
        QTest::newRow("line feed") << "/a\nb" << "\"/a\\nb\"";
    }
    void quote_exec_arg()
    {
        QFETCH(QString, arg);
        QFETCH(QString, expected);
        QCOMPARE(desktop_entry::quote_exec_arg(arg), expected);
    }

    void build_keeps_order()
    {
        // Type before Name is not alphabetical, so a builder that sorted its keys would fail here.
        // The degree sign must come out as the UTF-8 bytes C2 B0.
        QCOMPARE(desktop_entry::build({{"Type", "Application"}, {"Name", "Zandrel °"}}),
                 QByteArray("[Desktop Entry]\nType=Application\nName=Zandrel \xc2\xb0\n"));
    }

    // An entry whose Exec names a path with the characters the format
    // reserves is still a valid desktop entry.
    void written_entry_validates()
    {
        if (!runner::available("desktop-file-validate"))
            QSKIP("desktop-file-validate is not installed");
        const QString dir = testenv::fresh() + "/apps";
        QDir().mkpath(dir);
        const QString path = dir + "/odd.desktop";
        const QString exec = desktop_entry::quote_exec_arg("/home/a b/100% $x \"q\" \\z/App.AppImage");
        QVERIFY(desktop_entry::write(path, desktop_entry::build({{"Type", "Application"}, {"Name", "Odd"},
                                                                 {"Exec", exec}})));
        const runner::Result r = testenv::run_tool({"desktop-file-validate", path});
        // The output is searched as well, so a mere warning fails the case even if the exit status
        // reports success.
        QVERIFY2(r.ok() && !r.out.contains("error:") && !r.out.contains("warning:"), r.out.constData());
        // Other users must be able to read the entry; an owner-only mode, common for temporary
        // files, would fail here.
        QCOMPARE(QFileInfo(path).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
    }

    // A symbolic link at the target is replaced, never written through.
    void write_replaces_symlink()
    {
        const QString root = testenv::fresh();
        const QString victim = root + "/victim.txt";
        QVERIFY(testenv::write_file(victim, "keep"));
        const QString path = root + "/x.desktop";
        QVERIFY(QFile::link(victim, path));
        QVERIFY(desktop_entry::write(path, "[Desktop Entry]\n"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(testenv::read_file(path), QByteArray("[Desktop Entry]\n"));
        QCOMPARE(testenv::read_file(victim), QByteArray("keep"));
        // Hidden files are counted too, so a leftover dot file would make this 3.
        QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary left
    }

    void write_fails_without_directory()
    {
        QString error;
        QVERIFY(!desktop_entry::write(testenv::fresh() + "/missing/x.desktop", "x", &error));
        QVERIFY(!error.isEmpty());
    }
};

ZANDREL_TEST_MAIN(TestDesktopEntry)
#include "tst_desktop_entry.moc"
