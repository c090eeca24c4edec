/*
 * Checks how the Pro build finds an installed free version, words the command that removes it and
 * shows a notice about it once. Detection and dialog cases pass their own path lists, built under
 * the test root or home, so the result doesn't depend on what the machine has installed. The
 * notice cases follow one path: create a place, call check_and_maybe_show, act on the dialog it
 * returns while still open, then look at the marker. That marker decides whether a later call
 * shows anything, so each case has to start without one.
 */
#include "support/hang_bound.h"
#include "support/modal.h"
#include "support/testenv.h"

#include "zandrel/card_box.h"
#include "zandrel/paths.h"
#include "zandrel_pro/first_run.h"
#include "zandrel_pro/safety_ack.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

using modal::button;

namespace {

// The search covers all descendants but not w itself. That matters because the notice is a CardBox
// too: a count of 1 means just the instructions box opened from it.
QList<CardBox*> boxes(QWidget* w)
{
    return w->findChildren<CardBox*>();
}

const QString APT_HINT = QStringLiteral(
    "sudo pacman -R zandrel   # Arch / Manjaro\n# or: sudo apt remove zandrel   # Debian / Ubuntu");

// A place in the current case's home that exists.
QString make_place(const QString& relative)
{
    // Callers pass nested paths such as Desktop/Zandrel.AppImage, so this relies on write_file
    // creating missing parent directories.
    const QString p = paths::home() + QLatin1Char('/') + relative;
    testenv::write_file(p, "bin");
    return p;
}

}  // namespace

class TestFirstRun : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row. A marker left by
    // the Dismiss row would otherwise make the Escape row get a null dialog.
    void init() { testenv::fresh(); }

    void defaultPlaces()
    {
        const QStringList places = pro_first_run::default_places();
        const QString id = pro_first_run::FLATPAK_APP_ID;
        // The order is part of the contract, since detection returns the first place that exists.
        // Places under the home directory are compared by their ending, the system ones in full.
        QCOMPARE(places.size(), 6);
        QVERIFY(places[0].endsWith(QStringLiteral("/.local/share/flatpak/app/") + id));
        QCOMPARE(places[1], QStringLiteral("/var/lib/flatpak/app/") + id);
        QCOMPARE(places[2], QStringLiteral("/usr/bin/zandrel"));
        QCOMPARE(places[3], QStringLiteral("/usr/local/bin/zandrel"));
        QVERIFY(places[4].endsWith(QStringLiteral("/Applications/Zandrel.AppImage")));
        QVERIFY(places[5].endsWith(QStringLiteral("/Desktop/Zandrel.AppImage")));
        // The ending check above would also accept a path starting with an unexpanded tilde; this
        // one demands an absolute path.
        QVERIFY(places[0].startsWith(QLatin1Char('/')));
    }

    void detection()
    {
        const QString root = testenv::root();
        const QString flatpak_dir = root + QStringLiteral("/flatpak/app/") + pro_first_run::FLATPAK_APP_ID;
        const QString dangling = root + QStringLiteral("/dangling");
        const QString file = root + QStringLiteral("/Zandrel.AppImage");
        // QFile::link takes the target first: dangling is a link to a name that was never created.
        QVERIFY(QFile::link(root + QStringLiteral("/gone"), dangling));

        // A missing path and a link without a target both count as not found.
        QCOMPARE(pro_first_run::detect_free_version({root + "/a", dangling}), std::nullopt);
        testenv::write_file(file, "x");
        QCOMPARE(pro_first_run::detect_free_version({root + "/a", dangling, file}), std::optional(file));
        QVERIFY(QDir().mkpath(flatpak_dir));
        // A directory counts as well as a file. Both entries exist by now, so only their order
        // makes the directory win.
        QCOMPARE(pro_first_run::detect_free_version({flatpak_dir, file}), std::optional(flatpak_dir));
    }

    void hints_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("hint");
        const QString id = pro_first_run::FLATPAK_APP_ID;
        QTest::newRow("user flatpak") << "/home/u/.local/share/flatpak/app/" + id << "flatpak uninstall " + id;
        QTest::newRow("system flatpak") << "/var/lib/flatpak/app/" + id << "flatpak uninstall " + id;
        QTest::newRow("/usr/bin") << "/usr/bin/zandrel" << APT_HINT;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin/zandrel" << APT_HINT;
        QTest::newRow("desktop AppImage")
            << "/home/u/Desktop/Zandrel.AppImage" << "rm \"/home/u/Desktop/Zandrel.AppImage\"";
        // Neither a space nor a single quote is special to the shell inside double quotes, so the
        // simpler form stays.
        QTest::newRow("space and single quote keep double quotes")
            << "/home/o'brien x/Zandrel.AppImage" << "rm \"/home/o'brien x/Zandrel.AppImage\"";
        // Double quotes would still let the shell run $(id); single quotes keep it literal.
        QTest::newRow("dollar switches to single quotes")
            << "/home/a$(id)/Zandrel.AppImage" << "rm '/home/a$(id)/Zandrel.AppImage'";
        // A single quote can't be escaped inside single quotes, so it becomes four characters:
        // close the quoting, backslash, quote, reopen. The shell joins the pieces back into one
        // word.
        QTest::newRow("double quote, backquote and single quote")
            << "/home/\"q\"`x`'s/Z" << "rm '/home/\"q\"`x`'\\''s/Z'";
    }

    void hints()
    {
        QFETCH(QString, path);
        QFETCH(QString, hint);
        QCOMPARE(pro_first_run::uninstall_hint(path), hint);
    }

    void rmHintIsOneShellWord_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/home/u/Desktop/Zandrel.AppImage";
        QTest::newRow("spaces") << "/home/u/My Apps/Zandrel.AppImage";
        QTest::newRow("command substitution") << "/home/$(touch pwned)/Zandrel.AppImage";
        QTest::newRow("quotes and backquotes") << "/h/\"a\" 'b' `c` \\d !e/Z";
        QTest::newRow("variable") << "/home/$HOME/Z";
    }

    // Checks the quoting by its effect in a real shell, whatever quoting style uninstall_hint
    // picks.
    void rmHintIsOneShellWord()
    {
        QFETCH(QString, path);
        const QString hint = pro_first_run::uninstall_hint(path);
        QVERIFY(hint.startsWith(QStringLiteral("rm ")));
        // Let a shell split the word (in place of rm) and count what it got.
        testenv::OwnedProcess sh;
        // If the substitution row did run its touch command, the file would land here, where the
        // last check looks for it.
        sh.setWorkingDirectory(testenv::root());
        // mid(3) drops "rm ", and set makes the rest the positional parameters. A path with "My
        // Apps" must print 1 and the full path; unquoted it would split and print 2 and
        // /home/u/My. The %s format prints backslashes unchanged.
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("set -- ") + hint.mid(3) + QStringLiteral("; printf '%s|%s' \"$#\" \"$1\"")});
        QVERIFY(sh.waitForFinished(testenv::HANG_MS));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), QStringLiteral("1|") + path);
        QVERIFY(!QFile::exists(testenv::root() + QStringLiteral("/pwned")));
    }

    void nothingFoundWritesTheMarkerAtOnce()
    {
        QWidget parent;
        QVERIFY(!pro_first_run::NOTICE.already_shown());
        // Finding nothing also uses up the check: the result is null, yet the marker is written.
        QCOMPARE(pro_first_run::check_and_maybe_show(&parent, {testenv::root() + "/none"}), nullptr);
        QVERIFY(QFile::exists(pro_first_run::NOTICE.sentinel_path()));
        QVERIFY(parent.findChildren<QDialog*>().isEmpty());
        // Installed later: the check never runs again.
        const QString later = make_place(QStringLiteral("Desktop/Zandrel.AppImage"));
        // This place does exist, so null here shows that the marker takes precedence over
        // detection.
        QCOMPARE(pro_first_run::check_and_maybe_show(&parent, {later}), nullptr);
    }

    void noticeTextsAndRemoveInstructions()
    {
        // Markup in a path shows as text.
        const QString place = make_place(QStringLiteral("Desktop/<b>a&b</b>/Zandrel.AppImage"));
        QWidget parent;
        // QPointer turns null when the dialog is destroyed, which lets the end of the case wait
        // for its deletion.
        QPointer<QDialog> dlg = pro_first_run::check_and_maybe_show(&parent, {testenv::root() + "/none", place});
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->windowModality(), Qt::ApplicationModal);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Free version detected"));
        QCOMPARE(dlg->width(), 420);
        auto* card = qobject_cast<CardBox*>(dlg.data());
        QVERIFY(card);
        // The message names the notice already: no title above it.
        QVERIFY(!card->title_label()->isVisible());
        QLabel* message = card->text_label();
        // Rich text is why the path has to be escaped: its markup would otherwise be rendered and
        // the user would see a wrong path.
        QCOMPARE(message->textFormat(), Qt::RichText);
        QCOMPARE(message->text(),
                 QStringLiteral("<b>Free version detected</b><br><br>Zandrel (free) was found at:<br>"
                                "<code style=\"color:#a09fd0\">")
                     + place.toHtmlEscaped()
                     + QStringLiteral("</code><br><br>Zandrel Pro includes everything the free version does, plus "
                                      "sessions, health diagnostic, and export. You can safely remove the free "
                                      "version."));
        QVERIFY(!message->text().contains(QStringLiteral("<b>a&b</b>")));
        QPushButton* how = button(dlg, QStringLiteral("Remove instructions"));
        QPushButton* dismiss = button(dlg, QStringLiteral("Dismiss"));
        QVERIFY(how && dismiss);
        QVERIFY(dismiss->isDefault());
        QVERIFY(!how->isDefault());
        QVERIFY(how->x() < dismiss->x());

        how->click();
        // The box is already open when click() returns, so opening it must not block in a nested
        // event loop.
        QCOMPARE(boxes(dlg).size(), 1);
        CardBox* box = boxes(dlg).first();
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("How to remove the free version"));
        // Plain text needs no escaping, so the command shows the path as it is.
        QCOMPARE(box->text_label()->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), QStringLiteral("Run this command in a terminal:\n\nrm \"") + place + QLatin1Char('"'));
        box->accept();
        // The closed box disappears only once it is deleted, which may need the event loop, hence
        // the retry.
        QTRY_COMPARE(boxes(dlg).size(), 0);
        // The notice stays open and the button works again.
        QVERIFY(dlg->isVisible());
        // Reading the instructions doesn't finish the notice; the marker waits until the notice
        // itself closes.
        QVERIFY(!QFile::exists(pro_first_run::NOTICE.sentinel_path()));
        how->click();
        QCOMPARE(boxes(dlg).size(), 1);
        boxes(dlg).first()->accept();

        dismiss->click();
        QVERIFY(QFile::exists(pro_first_run::NOTICE.sentinel_path()));
        QTRY_VERIFY(dlg.isNull());
    }

    void closingWritesTheMarker_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("place");
        QTest::newRow("Dismiss") << "dismiss" << "Applications/Zandrel.AppImage";
        QTest::newRow("Escape") << "escape" << "Desktop/Zandrel.AppImage";
        // The name at the end of the path doesn't matter here, as the list is passed in and the
        // place only has to exist.
        QTest::newRow("close button") << "close" << ".local/share/flatpak/app/x";
    }

    void closingWritesTheMarker()
    {
        QFETCH(QString, how);
        QFETCH(QString, place);
        const QString p = make_place(place);
        QWidget parent;
        QPointer<QDialog> dlg = pro_first_run::check_and_maybe_show(&parent, {p});
        QVERIFY(dlg);
        if (how == QLatin1String("dismiss"))
            button(dlg, QStringLiteral("Dismiss"))->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dlg, Qt::Key_Escape);
        else
            dlg->close();
        // Checked without waiting: the marker is written as part of closing, not when the dialog
        // is later deleted.
        QVERIFY(pro_first_run::NOTICE.already_shown());
        QTRY_VERIFY(dlg.isNull());
        QCOMPARE(pro_first_run::check_and_maybe_show(&parent, {p}), nullptr);
        // With the marker gone the notice returns within the same process, so no separate
        // in-memory flag may suppress it.
        QVERIFY(QFile::remove(pro_first_run::NOTICE.sentinel_path()));
        QPointer<QDialog> again = pro_first_run::check_and_maybe_show(&parent, {p});
        QVERIFY(again);
        delete again;
    }

    void noticesAreIndependent()
    {
        // The safety acknowledgement opens over the open notice, whose
        // buttons show as disabled until it closes; the notice finished
        // first is remembered at once, whatever is still open.
        const QString p = make_place(QStringLiteral("Desktop/Zandrel.AppImage"));
        QWidget parent;
        QPointer<QDialog> notice = pro_first_run::check_and_maybe_show(&parent, {p});
        QPointer<QDialog> safety = safety_ack::check_and_maybe_show(&parent);
        QVERIFY(notice && safety);
        QVERIFY(notice->isVisible() && safety->isVisible());
        // The buttons are disabled with some delay after the second dialog opens, so this waits up
        // to the hang limit.
        QTRY_VERIFY_WITH_TIMEOUT(!button(notice, QStringLiteral("Dismiss"))->isEnabled(), testenv::HANG_MS);
        QTest::keyClick(safety, Qt::Key_Escape);
        QVERIFY(safety_ack::NOTICE.already_shown());
        // Closing one dialog must not write the other's marker.
        QVERIFY(!pro_first_run::NOTICE.already_shown());
        QVERIFY(notice->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(safety.isNull(), testenv::HANG_MS);
        // This wait is needed before the click below, because click() does nothing on a disabled
        // button.
        QTRY_VERIFY_WITH_TIMEOUT(button(notice, QStringLiteral("Dismiss"))->isEnabled(), testenv::HANG_MS);
        button(notice, QStringLiteral("Dismiss"))->click();
        QVERIFY(pro_first_run::NOTICE.already_shown());
    }
};

// The moc include after this is needed because a class with Q_OBJECT is defined in a source file;
// without it the meta-object code would be missing at link time.
ZANDREL_TEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
