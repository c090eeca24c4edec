/*
 * Writes crash dumps with chosen peaks and times into the dumps folder, opens a CrashPanel on them
 * and checks the banner, the cards and the note for an empty list. The folder is read when the
 * panel is shown, so dumps are written before that. Deleting goes from a card's button through to
 * the file, and the banner goes too if it spoke of that dump. The last test calls the black box
 * directly, to check which paths it refuses to delete.
 */
#include "support/testenv.h"

#include "zandrel_pro/ui/crash_panel.h"
#include "zandrel_pro/ui/record_view.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <utime.h>

namespace {

QString crashes()
{
    return CrashBlackBox::instance().crashes_dir();
}

// Writes a dump with `n` samples peaking at the given temperatures, its
// modification time `mtime`; returns its path.
QString write_dump(const QString& dir, const QString& stamp, double mtime, int n, double gpu_peak, double cpu_peak)
{
    // Samples are one second apart and end one second before `mtime`.
    std::vector<CrashSample> samples;
    for (int i = 0; i < n; ++i)
        samples.push_back(CrashSample{mtime - n + i, 50.0, 60.0, 10.0, 20.0, 30.0});
    // The peaks go into the last sample, so `n` has to be at least 1, and they have to be higher
    // than the filler readings to count as peaks.
    samples.back().gpu_t = gpu_peak;
    samples.back().cpu_t = cpu_peak;
    const QString path = dir + "/crash_" + stamp + ".json";
    testenv::write_file(path, CrashBlackBox::to_json(samples));
    // Set after the write, which would itself leave the current time on the file. Fractions of a
    // second are cut off.
    utimbuf times{static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ::utime(QFile::encodeName(path).constData(), &times);
    return path;
}

// The cards on show (deleted ones are gone once deferred deletes ran).
QList<CrashCard*> cards(const CrashPanel& panel)
{
    // A widget removed with deleteLater() stays a child until its deferred delete is handled, so
    // without this a deleted card would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return panel.findChildren<CrashCard*>();
}

// Gives null if no label has the text. A hidden label is found as well, so whether it is visible
// needs a separate check.
QLabel* note(const CrashPanel& panel)
{
    QCoreApplication::processEvents();  // a layout shows new widgets of a visible panel a moment later
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QLabel* l : panel.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("No crash dumps yet."))
            return l;
    return nullptr;
}

// The card needs a button, as the result is not checked for null. The click can lead to the card's
// removal, so callers fetch the cards again afterwards.
void click_delete(CrashCard* card)
{
    card->findChild<QPushButton*>()->click();
}

// Both times are local time, like the stamps in the file names and the titles on the cards, so the
// tests do not depend on the time zone.
const double NOON = QDateTime(QDate(2024, 1, 1), QTime(12, 0)).toSecsSinceEpoch();
const double NINE = QDateTime(QDate(2024, 1, 2), QTime(9, 0, 7)).toSecsSinceEpoch();

}  // namespace

class TestCrashPanel : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        testenv::fresh();
        const QString dir = crashes();
        // One test puts a link in the folder's place. QFile::remove() takes away the link itself,
        // so the clearing below does not run through it into the folder it points to.
        if (QFileInfo(dir).isSymLink())
            QFile::remove(dir);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }

    // The start-up dump shows as the banner and as the first card.
    void bannerAndCards()
    {
        write_dump(crashes(), "20240101-120000", NOON, 3, 90.0, 95.0);
        write_dump(crashes(), "20240102-090007", NINE, 60, 87.4, 71.6);
        CrashPanel panel;
        QCOMPARE(panel.objectName(), QStringLiteral("CrashPanel"));
        // The list starts with the newest dump, here the one of 2 January; front() needs at least
        // one dump to be there.
        panel.set_previous_crash(CrashBlackBox::instance().load_all_dumps().front());
        panel.show();
        QVERIFY(panel._banner->isVisible());
        // Rounded to whole degrees: 87.4 gives 87 and 71.6 gives 72.
        QCOMPARE(panel._banner->text(), QStringLiteral("Crash detected from previous run: GPU peaked at 87°C, CPU peaked "
                                                       "at 72°C (60 samples captured)."));
        const QList<CrashCard*> list = cards(panel);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0]->dump().path, panel._previous->path);
        const QList<QLabel*> labels = list[0]->findChildren<QLabel*>();
        QCOMPARE(labels[0]->text(), QStringLiteral("2024-01-02  09:00:07"));
        QCOMPARE(labels[1]->text(), QStringLiteral("GPU peak  <span style='color:#ff7020'>87°C</span>    CPU peak  "
                                                   "<span style='color:#ff4060'>72°C</span>    60 samples"));
        QCOMPARE(list[1]->findChildren<QLabel*>()[0]->text(), QStringLiteral("2024-01-01  12:00:00"));
        QVERIFY(!note(panel));
    }

    void noStartupDumpNoBanner()
    {
        CrashPanel panel;
        panel.set_previous_crash(std::nullopt);
        panel.show();
        QVERIFY(!panel._banner->isVisible());
    }

    // Deleting the start-up dump hides the banner; deleting another keeps it.
    void deleting_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<bool>("banner_after");
        // Card 0 is the newest dump, the same one that is handed over as the start-up crash.
        QTest::newRow("the start-up dump") << 0 << false;
        QTest::newRow("an older dump") << 1 << true;
    }

    void deleting()
    {
        QFETCH(int, card);
        QFETCH(bool, banner_after);
        const QString older = write_dump(crashes(), "20240101-120000", NOON, 3, 90.0, 95.0);
        const QString newer = write_dump(crashes(), "20240102-090007", NINE, 60, 87.4, 71.6);
        CrashPanel panel;
        panel.set_previous_crash(CrashBlackBox::instance().load_all_dumps().front());
        panel.show();
        click_delete(cards(panel)[card]);
        QCOMPARE(panel._banner->isVisible(), banner_after);
        // Exactly the chosen file is gone, and the next check makes sure the other one stayed.
        QCOMPARE(QFile::exists(card == 0 ? newer : older), false);
        QCOMPARE(QFile::exists(card == 0 ? older : newer), true);
        QCOMPARE(cards(panel).size(), 1);
    }

    void nothingToList_data()
    {
        QTest::addColumn<bool>("corrupt_dump");
        QTest::newRow("no dump") << false;
        QTest::newRow("only an unreadable dump") << true;
    }

    void nothingToList()
    {
        QFETCH(bool, corrupt_dump);
        // This is valid JSON, but its sample has a time and no readings. Such a dump gets no card,
        // and the note appears as if the folder were empty.
        if (corrupt_dump)
            testenv::write_file(crashes() + "/crash_20240101-120000.json", "{\"samples\": [{\"ts\": 1.0}]}");
        CrashPanel panel;
        panel.show();
        QVERIFY(cards(panel).isEmpty());
        QVERIFY(note(panel));
        QVERIFY(note(panel)->isVisible());
    }

    // A dump removed by hand disappears at the next showing; deleting a card
    // whose file is already gone is no error.
    void fileGoneBehindThePanel()
    {
        const QString a = write_dump(crashes(), "20240101-120000", NOON, 3, 90.0, 95.0);
        const QString b = write_dump(crashes(), "20240102-090007", NINE, 3, 90.0, 95.0);
        CrashPanel panel;
        panel.show();
        QCOMPARE(cards(panel).size(), 2);
        QFile::remove(b);
        // show() does nothing on a visible widget, so the panel has to be hidden first for the
        // list to be read again.
        panel.hide();
        panel.show();
        QCOMPARE(cards(panel).size(), 1);

        // From here to the end of the test a matching warning counts as a failure.
        QTest::failOnWarning(QRegularExpression("cannot delete"));
        // Removed after the card was listed, so the card now stands for a missing file.
        QFile::remove(a);
        click_delete(cards(panel)[0]);
        QVERIFY(cards(panel).isEmpty());
        QVERIFY(note(panel));
    }

    // Only a plain file right inside the dumps folder is deleted, never
    // through a link.
    void deletesNothingThroughALink_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("dump is a link") << "link";
        QTest::newRow("dumps folder is a link") << "folder";
        QTest::newRow("path outside the folder") << "outside";
        QTest::newRow("path climbing out") << "climb";
    }

    void deletesNothingThroughALink()
    {
        QFETCH(QString, how);
        const QString elsewhere = testenv::root() + "/elsewhere";
        const QString target = write_dump(elsewhere, "20240101-120000", NOON, 3, 90.0, 95.0);
        CrashDump dump;
        if (how == "link") {
            QFile::link(target, crashes() + "/crash_20240101-120000.json");
            // The loader does list a linked dump, so it is the deletion that has to refuse it.
            dump = CrashBlackBox::instance().load_all_dumps().at(0);
        } else if (how == "folder") {
            // The real folder has to go first, as a link cannot be made under a name already in
            // use.
            QDir(crashes()).removeRecursively();
            QFile::link(elsewhere, crashes());
            dump = CrashBlackBox::instance().load_all_dumps().at(0);
        } else {
            // The climbing path begins with the dumps folder and leaves it through "..", so
            // comparing the start of the text would let it pass. The check below confirms that it
            // really leads to the target.
            dump.path = how == "outside" ? target : crashes() + "/" + QDir(crashes()).relativeFilePath(target);
            if (how == "climb")
                QCOMPARE(QFileInfo(dump.path).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
        }
        // Also requires the warning: the test fails if the refusal is silent.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("crash_box: cannot delete"));
        CrashBlackBox::instance().delete_dump(dump);
        QVERIFY(QFile::exists(target));
        // The link itself stays as well, not just the file it points to.
        if (how == "link")
            QVERIFY(QFileInfo(crashes() + "/crash_20240101-120000.json").isSymLink());
    }
};

ZANDREL_TEST_MAIN(TestCrashPanel)
#include "tst_crash_panel.moc"
