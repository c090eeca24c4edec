/*
 * Checks how links leave the program by running link_utils against fake shell-script openers and
 * reading back what each script logged. Each test sets up openers and environment variables, calls
 * open_url or the no-browser check, then compares the log, which shows which programs ran, in what
 * order and with which arguments. When a dialog is expected from open_url, its answer must be
 * queued with modal::answer_next before the call, because the dialog is handled while the call is
 * still running. The log, the tool folder and the process environment are shared by the tests, so
 * init and cleanup reset them around every data row.
 */
#include "support/modal.h"
#include "support/testenv.h"

#include "zandrel/card_box.h"

#include "zandrel_pro/ui/link_utils.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QLabel>
#include <QPointer>

namespace {

// Shared by all fake openers of one test, so the order of its lines is the order in which they
// ran.
QString log_path()
{
    return testenv::root() + "/openers.log";
}

// Empty parts are skipped, so the newline that ends each entry adds no blank line at the end.
// Tests that expect no opener to have run compare this list with an empty one.
QStringList log_lines()
{
    return QString::fromUtf8(testenv::read_file(log_path())).split('\n', Qt::SkipEmptyParts);
}

// A fake opener that logs "<name>:<arg>|<arg>|..." and then does `then`.
void opener(const QString& name, const QString& then = QStringLiteral("exit 0"))
{
    // The script logs before it runs `then`, so an opener that fails or kills itself still leaves
    // its line. A "|" follows each argument, which shows where one ends: gio called with "open"
    // and a link gives "gio:open|<link>|". The three-argument arg() replaces all markers in one
    // pass, so a percent sign with a digit inside `then` is left alone.
    testenv::fake_tool(name, QStringLiteral("printf '%s:' '%1' >> '%2'; printf '%s|' \"$@\" >> '%2'; echo >> '%2'\n%3")
                                 .arg(name, log_path(), then));
}

// Holds what a shell would act on: the blank would split the argument, & and ; would end the
// command and $(touch x) would be run. Only a link passed directly as one argument reaches the log
// in this form.
const char* const URL = "https://example.org/?q=a b&c=$(touch x);d";

}  // namespace

// Qt Test runs init and cleanup around every row of a _data table, not just once per test
// function, so each row starts with fresh state.
class TestLinkUtils : public QObject {
    Q_OBJECT

    std::optional<testenv::FakeToolsOnly> _tools;  // no real opener is ever started

private slots:
    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
        _tools.emplace();
        // A test run that was itself started from an AppImage would otherwise count as packaged,
        // and the rows for an unpackaged build would see a changed environment.
        qunsetenv("APPIMAGE");
    }

    // Runs even when a QVERIFY has left the test early, so a site host set by one row can't reach
    // the next.
    void cleanup()
    {
        _tools.reset();
        qunsetenv("ZANDREL_SITE_HOST");
    }

    void schemeRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://example.org/x" << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.org" << true;
        QTest::newRow("mailto") << "mailto:help@example.org" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("no scheme") << "example.org" << false;
        QTest::newRow("option") << "--help" << false;
        // The scheme must begin at the very first character. With a dash in front, an opener could
        // take the link for an option; the blank in the next row is refused by the same rule.
        QTest::newRow("dash before a link") << "-https://example.org" << false;
        QTest::newRow("blank before a link") << " https://example.org" << false;
        QTest::newRow("empty") << "" << false;
    }

    void schemeRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QCOMPARE(link_utils::is_openable(url), openable);
    }

    // $BROWSER is one program name, not split at blanks or colons; the URL
    // reaches it as one argument, unchanged and never through a shell.
    void browserExitingCleanlyWins()
    {
        opener("web view:2");
        opener("xdg-open");
        qputenv("BROWSER", "web view:2");
        QVERIFY(link_utils::open_url(nullptr, URL));
        // The name itself contains a colon, so the entry reads "web view:2" followed by the log's
        // own colon. A single entry also shows that xdg-open, though available, was not tried.
        QCOMPARE(log_lines(), QStringList{QStringLiteral("web view:2:") + URL + "|"});
        QVERIFY(!QFile::exists(testenv::root() + "/x"));
    }

    // Exit status alone does not decide. The rows that only echo end with status 0, yet the loader
    // messages among them still count as failure, while ordinary output on stderr does not.
    void failedOpenerIsSkipped_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("symbol lookup error")
            << "echo 'firefox: symbol lookup error: /tmp/.mount/usr/lib/libgtk-3.so.0: undefined symbol' >&2" << true;
        QTest::newRow("shared libraries")
            << "echo 'firefox: error while loading shared libraries: libX.so' >&2" << true;
        // The backslash keeps the shell from treating the backquote as a command substitution
        // inside the double quotes. Two characters, a blank and the backquote, stand between
        // "version" and "GLIBC" here; the next row has one, and both must be recognised.
        QTest::newRow("GLIBC version as glibc writes it")
            << "echo \"firefox: /lib/libc.so.6: version \\`GLIBC_2.38' not found (required by x)\" >&2" << true;
        QTest::newRow("GLIBC version, one character") << "echo 'version:GLIBC_2.38' >&2" << true;
        QTest::newRow("exit status 1") << "exit 1" << true;
        // $$ is the script's own process id, so the opener dies by a signal instead of exiting
        // with a status.
        QTest::newRow("killed") << "kill -9 $$" << true;
        QTest::newRow("other output") << "echo 'Gtk-Message: no theme' >&2" << false;
        QTest::newRow("case differs") << "echo 'Symbol Lookup Error' >&2" << false;
    }

    void failedOpenerIsSkipped()
    {
        QFETCH(QString, then);
        QFETCH(bool, skipped);
        opener("bad", then);
        opener("xdg-open");
        qputenv("BROWSER", "bad");
        QVERIFY(link_utils::open_url(nullptr, "https://example.org"));
        // The failing opener is expected in the log in every row, since it was started each time;
        // only the second entry depends on whether it was skipped.
        QStringList expected{"bad:https://example.org|"};
        if (skipped)
            expected << "xdg-open:https://example.org|";
        QCOMPARE(log_lines(), expected);
    }

    // The first three fail, so the call must work through the whole list to reach
    // sensible-browser. gio is the one that needs the extra word "open" before the link.
    void openersInOrder()
    {
        for (const char* name : {"xdg-open", "gio", "x-www-browser"})
            opener(name, "exit 1");
        opener("sensible-browser");
        QVERIFY(link_utils::open_url(nullptr, "mailto:a@example.org"));
        QCOMPARE(log_lines(), (QStringList{"xdg-open:mailto:a@example.org|", "gio:open|mailto:a@example.org|",
                                           "x-www-browser:mailto:a@example.org|",
                                           "sensible-browser:mailto:a@example.org|"}));
    }

    // Still running after the watch: a browser is taking over. open_url
    // returns without waiting for it, tries no other opener, and the opener
    // is collected when it ends, never left a zombie.
    void runningOpenerSucceedsAndIsReaped()
    {
        // The program's own watch, which the opener outlasts.
        const QByteArray test_wait = qgetenv("ZANDREL_LINK_WAIT_MS");
        qunsetenv("ZANDREL_LINK_WAIT_MS");
        // A guard, because a failing check returns from the function at once and the later tests
        // would then run with the longer watch.
        const auto restore = qScopeGuard([&] { qputenv("ZANDREL_LINK_WAIT_MS", test_wait); });
        const QString pidfile = testenv::root() + "/pid";
        const QString release = testenv::root() + "/release";
        // Within the hang bound, so that an open_url that waited for it
        // fails below instead of hanging.
        opener("xdg-open", "echo $$ > '" + pidfile + "'; i=0; while [ ! -e '" + release + "' ] && [ $i -lt "
                               + QString::number(testenv::HANG_MS / 50) + " ]; do /bin/sleep 0.05; i=$((i+1)); done");
        opener("gio");
        QVERIFY(link_utils::open_url(nullptr, "https://example.org"));
        // It may not have written its line by the end of the watch.
        QTRY_VERIFY(QFileInfo(pidfile).size() > 0);
        QCOMPARE(log_lines().size(), 1);
        // The script wrote its id with echo, so the trailing newline has to go before the id can
        // form a path.
        const QString proc = "/proc/" + QString::fromLatin1(testenv::read_file(pidfile).trimmed());
        QVERIFY(QFile::exists(proc));  // it runs until released
        QVERIFY(testenv::write_file(release, ""));
        // A finished process keeps its /proc entry as a zombie until its parent collects it, so
        // the entry disappearing proves more than that the script ended.
        QTRY_VERIFY(!QFile::exists(proc));
    }

    // No fake opener is created here, so every candidate is missing and the dialog is the only way
    // left. The tags in the link would vanish if the label treated it as rich text.
    void noOpenerShowsTheLinkToCopy()
    {
        const QString url = QStringLiteral("https://example.org/<b>bold</b>");
        QWidget parent;
        const auto seen = modal::answer_next([&](QWidget* w) {
            auto* box = qobject_cast<CardBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->parentWidget(), &parent);
            QCOMPARE(box->kind(), CardBox::Kind::Warning);
            QCOMPARE(box->windowTitle(), QStringLiteral("Could not open link"));
            QCOMPARE(box->text(), QStringLiteral("No default app is configured to open this link. Copy the URL below:"));
            QCOMPARE(box->informative_text(), url);
            QVERIFY(box->text_label()->textInteractionFlags() & Qt::TextSelectableByMouse);
            QLabel* info = box->informative_label();
            QCOMPARE(info->textFormat(), Qt::PlainText);
            QVERIFY(info->textInteractionFlags() & Qt::TextSelectableByMouse);
        });
        QVERIFY(!link_utils::open_url(&parent, url));
        QVERIFY(*seen);
    }

    void refusedLinkGoesStraightToTheDialog_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("option") << "--new-window";
        QTest::newRow("dash") << "-https://example.org";
    }

    void refusedLinkGoesStraightToTheDialog()
    {
        QFETCH(QString, url);
        opener("xdg-open");
        // Both routes, $BROWSER and the built-in list, lead to a working opener, so an empty log
        // can only come from the link being refused beforehand.
        qputenv("BROWSER", "xdg-open");
        QString shown;
        const auto seen = modal::answer_next([&](QWidget* w) { shown = qobject_cast<CardBox*>(w)->informative_text(); });
        QVERIFY(!link_utils::open_url(nullptr, url));
        QVERIFY(*seen);
        QCOMPARE(shown, url);
        QVERIFY(log_lines().isEmpty());
    }

    void packagedBuildRestoresHostVariables_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::newRow("AppImage") << true;
        QTest::newRow("not packaged") << false;
    }

    void packagedBuildRestoresHostVariables()
    {
        QFETCH(bool, packaged);
        if (packaged)
            testenv::as_appimage("/opt/Zandrel-Pro.AppImage");
        // One pair for each case. LD_LIBRARY_PATH has a saved host value and gets it back;
        // QT_PLUGIN_PATH has an empty saved value and is removed; GTK_PATH has none and is removed
        // too. UNRELATED_ORIG has no partner variable and must pass through untouched.
        const std::pair<const char*, const char*> vars[] = {
            {"LD_LIBRARY_PATH", "/tmp/.mount_x/usr/lib"}, {"LD_LIBRARY_PATH_ORIG", "/host/lib"},
            {"QT_PLUGIN_PATH", "/tmp/.mount_x/plugins"},  {"QT_PLUGIN_PATH_ORIG", ""},
            {"GTK_PATH", "/tmp/.mount_x/gtk"},           {"UNRELATED_ORIG", "kept"},
        };
        for (const auto& [name, value] : vars)
            qputenv(name, value);
        const QString dump = testenv::root() + "/env";
        opener("xdg-open", "/usr/bin/env > '" + dump + "'");
        const bool opened = link_utils::open_url(nullptr, "https://example.org");
        // Cleared before the result is checked, since a failing QVERIFY returns at once and would
        // leave these paths set for the tests that follow.
        for (const auto& [name, value] : vars)
            qunsetenv(name);
        QVERIFY(opened);

        QStringList env = QString::fromUtf8(testenv::read_file(dump)).split('\n', Qt::SkipEmptyParts);
        env = env.filter(QRegularExpression("^(LD_|QT_PLUGIN|GTK_|UNRELATED|APPIMAGE)"));
        // The order in which env prints variables is not fixed, so both sides are compared sorted.
        env.sort();
        if (packaged)
            QCOMPARE(env, (QStringList{"APPIMAGE=/opt/Zandrel-Pro.AppImage", "LD_LIBRARY_PATH=/host/lib",
                                       "UNRELATED_ORIG=kept"}));
        else
            QCOMPARE(env, (QStringList{"GTK_PATH=/tmp/.mount_x/gtk", "LD_LIBRARY_PATH=/tmp/.mount_x/usr/lib",
                                       "LD_LIBRARY_PATH_ORIG=/host/lib", "QT_PLUGIN_PATH=/tmp/.mount_x/plugins",
                                       "QT_PLUGIN_PATH_ORIG=", "UNRELATED_ORIG=kept"}));
    }

    // The marker is written before xdg-mime runs, so an interrupted check
    // never runs again; a handler is assumed whenever the answer is unclear.
    // It names the link buttons this build has: Download and Support &
    // links where the build has a product site, none where it has not.
    void noBrowserNoticeOnce_data()
    {
        QTest::addColumn<QString>("xdg_mime");  // empty: no xdg-mime at all
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("site");
        QTest::newRow("empty answer") << "exit 0" << true << "zandrel.example";
        QTest::newRow("empty answer, a build without a site") << "exit 0" << true << "";
        QTest::newRow("blank answer") << "echo '  '" << true << "zandrel.example";
        QTest::newRow("a handler") << "echo firefox.desktop" << false << "zandrel.example";
        QTest::newRow("a handler, failing status") << "echo firefox.desktop; exit 4" << false << "zandrel.example";
        QTest::newRow("no xdg-mime") << "" << false << "zandrel.example";
    }

    // The fake xdg-mime logs "marker" only if the sentinel file already exists when it runs, which
    // turns the required order, file first and query second, into something the log can show.
    void noBrowserNoticeOnce()
    {
        QFETCH(QString, xdg_mime);
        QFETCH(bool, shown);
        QFETCH(QString, site);
        qputenv("ZANDREL_SITE_HOST", site.toUtf8());
        if (!xdg_mime.isEmpty())
            opener("xdg-mime", "[ -e '" + link_utils::NO_BROWSER_NOTICE.sentinel_path() + "' ] && echo marker >> '" + log_path() + "'\n"
                                   + xdg_mime);
        QWidget parent;
        // The call returns while the notice is still open, so the box can be inspected here
        // directly. The QPointer turns null once the box is deleted, which is how closing it is
        // checked below.
        QPointer<CardBox> box = link_utils::check_and_maybe_show_no_browser_notice(&parent);
        QVERIFY(QFile::exists(link_utils::NO_BROWSER_NOTICE.sentinel_path()));
        if (!xdg_mime.isEmpty())
            QCOMPARE(log_lines(), (QStringList{"xdg-mime:query|default|x-scheme-handler/https|", "marker"}));
        QCOMPARE(!box.isNull(), shown);
        if (box) {
            QCOMPARE(box->parentWidget(), &parent);
            QVERIFY(box->isVisible());
            QCOMPARE(box->windowModality(), Qt::ApplicationModal);
            QCOMPARE(box->kind(), CardBox::Kind::Information);
            QCOMPARE(box->windowTitle(), QStringLiteral("No default browser detected"));
            QCOMPARE(box->text_label()->textFormat(), Qt::PlainText);
            const QStringList paragraphs = box->text().split("\n\n");
            QCOMPARE(paragraphs.size(), 3);
            QCOMPARE(paragraphs[0], QStringLiteral("This system has no default browser registered for https:// links."));
            QCOMPARE(paragraphs[1].contains("(Download, and Support & links)"), !site.isEmpty());
            // Without a site even the bare word must be missing, not just the bracketed list of
            // buttons.
            QCOMPARE(paragraphs[1].contains("Download"), !site.isEmpty());
            QCOMPARE(paragraphs[2], QStringLiteral("Set a default browser (e.g. `xdg-settings set default-web-browser "
                                                   "<yours>.desktop`) to have them open directly."));
            box->close();
            QTRY_VERIFY(box.isNull());
        }
        // Never again, whatever the desktop says now.
        opener("xdg-mime", "exit 0");
        // An empty answer would bring up the notice on a first check, so a null result here comes
        // from the marker. Where the first check logged two lines, another query would add a
        // third.
        QVERIFY(!link_utils::check_and_maybe_show_no_browser_notice(&parent));
        QVERIFY(log_lines().size() <= 2);
    }
};

ZANDREL_TEST_MAIN(TestLinkUtils)
#include "tst_link_utils.moc"
