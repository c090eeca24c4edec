/*
 * Fills the session store, shows a BenchmarkPanel, waits for its loader, then reads the panel's
 * own widgets and compares them with exact texts and colours. The store, the temperature unit and
 * the save picker are shared by the whole process, so they are put back around each test. Sessions
 * have to be stored before the panel is shown or refreshed, because that is when it reads them.
 * The saving tests replace the file dialog with a callback and look at the file or the warning box
 * that results.
 */
#include "support/modal.h"
#include "support/sessions.h"
#include "support/testenv.h"

#include "zandrel/card_box.h"
#include "zandrel_pro/temp_unit.h"
#include "zandrel_pro/ui/benchmark_panel.h"
#include "zandrel_pro/ui/save_dialog.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Lower case matters: the tests compare these with QColor::name(), which gives lower-case
// "#rrggbb".
const QString GREY = "#888888", GREEN = "#4ade80", RED = "#f87171";

// Works on a copy, so before() and after() keep giving records without frame rates. The non-zero
// sample count marks the figures as measured; the averages alone would not say so.
SessionRecord with_fps(SessionRecord r, double avg, double low)
{
    r.fps_samples = 100;
    r.fps_avg = avg;
    r.fps_low_1pct = low;
    return r;
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so savePng()
// starts afresh for both of its rows.
class TestBenchmarkPanel : public QObject {
    Q_OBJECT

    // Each table line as "metric|before|after|delta|delta colour".
    static QStringList table(const BenchmarkPanel& p)
    {
        // Expects an item in each of the four columns, since item() gives null for an empty cell.
        // Only the delta's colour goes into the line, so the metric column's colour needs its own
        // check.
        QStringList out;
        for (int r = 0; r < p._table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << p._table->item(r, c)->text();
            cells << p._table->item(r, 3)->foreground().color().name();
            out << cells.join('|');
        }
        return out;
    }

    // The extra session is the oldest, so with all three stored the pickers hold it at index 0,
    // `before` at 1 and `after` at 2.
    void store_three(const SessionRecord& before, const SessionRecord& after)
    {
        // The fraction of a second is dropped in the picker: 42.7 s reads "00m 42s".
        sessions::store(sessions::record(sessions::at(2024, 6, 7, 21, 45), 42.7, 50, 40, 50, 40));
        sessions::store(before);
        sessions::store(after);
    }

    // 7503 s is 125 * 60 + 3, shown as "125m 03s": minutes run past 59 and are not turned into
    // hours.
    static SessionRecord before() { return sessions::record(sessions::at(2024, 6, 8, 9, 5), 7503, 80, 60, 70, 65); }
    // The CPU average of 60.4 against 60 is chosen to round to the same figure while the
    // difference is not zero.
    static SessionRecord after() { return sessions::record(sessions::at(2024, 6, 9, 18, 30), 600, 73, 60.4, 75, 65); }

    // Shown, with the sessions it looks at read.
    static void show_loaded(BenchmarkPanel& p)
    {
        p.show();
        // Loading goes on after show() returns, so this keeps the event loop running until the
        // loader is idle; the widgets are not worth reading before that.
        QTRY_VERIFY(!p._loader.loading());
    }

private slots:
    void init()
    {
        testenv::fresh();
        sessions::reset();
        // A failed check returns from a test at once and would skip a reset at its end, so the
        // unit is also set here.
        TempUnit::instance().set("C");
    }

    // The pickers set by the tests capture local variables by reference. Clearing them here, which
    // happens after a failed test too, keeps a later save from calling one whose variables are
    // gone.
    void cleanup() { save_dialog::set_picker({}); }

    void oneSessionIsNotEnough()
    {
        sessions::store(before());
        BenchmarkPanel panel;
        show_loaded(panel);
        QVERIFY(!panel._card->isVisible());
        QVERIFY(!panel._save_btn->isEnabled());
        // The single session is still listed in the picker, but there is nothing to pair it with,
        // so both pickers are disabled.
        QVERIFY(!panel._before->isEnabled() && !panel._after->isEnabled());
        QCOMPARE(panel._before->count(), 1);
        QVERIFY(panel._refresh_btn->isEnabled());
        QVERIFY(panel._empty_note->isVisible());
        QCOMPARE(panel._empty_note->text(), QStringLiteral("Record at least 2 sessions to compare."));
    }

    // The pickers open on the second newest and the newest session; a delta
    // is signed and coloured by whether it is better (+0.4 °C hotter shows
    // as a red +0°C), a zero delta is a grey " - ".
    void comparesTheTwoNewest()
    {
        store_three(before(), after());
        BenchmarkPanel panel;
        show_loaded(panel);
        QVERIFY(panel._card->isVisible() && !panel._empty_note->isVisible());
        QCOMPARE(panel._before->count(), 3);
        QCOMPARE(panel._before->currentIndex(), 1);
        QCOMPARE(panel._after->currentIndex(), 2);
        QCOMPARE(panel._before->itemText(0), QStringLiteral("2024-06-07 21:45  ·  00m 42s"));
        QCOMPARE(panel._after->itemText(1), QStringLiteral("2024-06-08 09:05  ·  125m 03s"));
        // The differences are -7, +0.4, +5 and 0, and the headline names the largest by size,
        // whatever its sign.
        QCOMPARE(panel._headline->text(), QStringLiteral("CPU temp max 7°C cooler"));
        QCOMPARE(table(panel), (QStringList{"CPU temp max|80°C|73°C|-7°C|" + GREEN, "CPU temp avg|60°C|60°C|+0°C|" + RED,
                                            "GPU temp max|70°C|75°C|+5°C|" + RED, "GPU temp avg|65°C|65°C| - |" + GREY}));
        QCOMPARE(panel._table->item(0, 0)->foreground().color().name(), GREY);

        // Refresh puts the pickers back on the two newest.
        panel._before->setCurrentIndex(0);
        // Against the oldest session both GPU lines rise by 25 (50 to 75 and 40 to 65); the
        // headline names the average.
        QCOMPARE(panel._headline->text(), QStringLiteral("GPU temp avg 25°C hotter"));
        panel._refresh_btn->click();
        QCOMPARE(panel._before->currentIndex(), 1);
        QCOMPARE(panel._headline->text(), QStringLiteral("CPU temp max 7°C cooler"));
    }

    // The chosen unit reaches the figures, the deltas and the headline;
    // the stored sessions stay in °C.
    void fahrenheit()
    {
        TempUnit::instance().set("F");
        store_three(before(), after());
        BenchmarkPanel panel;
        show_loaded(panel);
        // A difference is scaled by 9/5 without the offset of 32: -7 °C is -12.6 °F, shown as 13
        // cooler. The figures do take the offset, so 73 °C is 163.4 and reads 163°F.
        QCOMPARE(panel._headline->text(), QStringLiteral("CPU temp max 13°F cooler"));
        QCOMPARE(table(panel).value(0), "CPU temp max|176°F|163°F|-13°F|" + GREEN);
        QCOMPARE(table(panel).value(2), "GPU temp max|158°F|167°F|+9°F|" + RED);
        TempUnit::instance().set("C");
    }

    void sameSessionOnBothSides()
    {
        store_three(before(), after());
        BenchmarkPanel panel;
        show_loaded(panel);
        // Index 2 is the session the other picker already holds, so all four differences are
        // exactly zero.
        panel._before->setCurrentIndex(2);
        QCOMPARE(panel._headline->text(), QStringLiteral("No measurable change between sessions"));
        QCOMPARE(table(panel), (QStringList{"CPU temp max|73°C|73°C| - |" + GREY, "CPU temp avg|60°C|60°C| - |" + GREY,
                                            "GPU temp max|75°C|75°C| - |" + GREY, "GPU temp avg|65°C|65°C| - |" + GREY}));
    }

    // Frame-rate lines carry no unit and appear when either side has
    // frame-rate samples.
    void frameRateLines()
    {
        store_three(with_fps(before(), 60, 40), after());
        BenchmarkPanel panel;
        show_loaded(panel);
        const QStringList lines = table(panel);
        QCOMPARE(lines.size(), 6);
        // The later session has no frame rate: no data, not a drop to 0.
        QCOMPARE(lines.mid(4), (QStringList{"FPS avg|60|—| - |" + GREY, "FPS 1% low|40|—| - |" + GREY}));

        // Emptying the store first leaves just the three new sessions, so the two newest both have
        // frame rates.
        sessions::reset();
        store_three(with_fps(before(), 60, 40), with_fps(after(), 72, 40));
        panel._refresh_btn->click();
        QTRY_VERIFY(!panel._loader.loading());
        // A rise is good here, so +12 is green, while a rise in temperature is red.
        QCOMPARE(table(panel).mid(4), (QStringList{"FPS avg|60|72|+12|" + GREEN, "FPS 1% low|40|40| - |" + GREY}));
    }

    // The card as it looks on screen, at its size; ".png" is added unless
    // the name ends in it, in any case.
    void savePng_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("upper-case suffix kept") << "card.PNG" << "card.PNG";
        QTest::newRow("suffix added") << "card" << "card.png";
    }

    void savePng()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        store_three(before(), after());
        BenchmarkPanel panel;
        panel.resize(640, 600);
        show_loaded(panel);
        QStringList asked;
        // The callback runs inside click(), so `asked` is filled by the time it is compared.
        save_dialog::set_picker([&](QWidget*, const QString& title, const QString& name, const QString& filter) {
            asked = {title, name, filter};
            return testenv::root() + "/" + chosen;
        });
        const QString start = save_dialog::start_folder();
        panel._save_btn->click();
        QCOMPARE(asked, (QStringList{"Save comparison image", start + "/zandrel_benchmark.png",
                                     "PNG images (*.png)"}));
        QImage image(testenv::root() + "/" + written, "PNG");
        QVERIFY(!image.isNull());
        // Compared for equality, so a right for group or others fails too. For a file of the
        // current user Qt reports the owner bits and the user bits together, hence both pairs.
        QCOMPARE(QFile::permissions(testenv::root() + "/" + written),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(image.size(), panel._card->size());
        // Tells the card from the whole tab: an image of the panel would be wider.
        QVERIFY(panel._card->width() < panel.width());
        QCOMPARE(image.pixelColor(2, 2).name(), QStringLiteral("#1a1630"));
        // The white headline and the green delta are in it.
        bool white = false, green = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Letter edges are blended with the background, so one pixel of the exact colour
                // is enough for each.
                const QColor c = image.pixelColor(x, y);
                white = white || c == Qt::white;
                green = green || c.name() == GREEN;
            }
        QVERIFY(white && green);
    }

    // Without two sessions the header, the pickers and the note sit at the
    // top of a tall tab; with them the card takes the tab's height.
    void fillsTheTabFromTheTop()
    {
        BenchmarkPanel panel;
        panel.resize(500, 900);
        show_loaded(panel);
        QVERIFY(QTest::qWaitForWindowExposed(&panel, testenv::HANG_MS));
        // The store is empty here, so the note is on show. Positions settle as the layout runs,
        // which is why they are polled.
        QTRY_VERIFY(panel._empty_note->isVisible() && panel._empty_note->geometry().bottom() < 300);
        store_three(before(), after());
        panel.refresh();
        QTRY_VERIFY(panel._card->geometry().bottom() > 700);
    }

    void failedSave()
    {
        store_three(before(), after());
        BenchmarkPanel panel;
        show_loaded(panel);
        const QString path = testenv::root() + "/missing/card";
        save_dialog::set_picker([&](QWidget*, const QString&, const QString&, const QString&) { return path; });
        QString title, text;
        // Set up before the click because the box opens while click() is running. A failed check
        // inside the callback leaves only the callback, and `seen` tells whether it was reached.
        const auto seen = modal::answer_next([&](QWidget* w) {
            auto* box = qobject_cast<CardBox*>(w);
            QVERIFY(box);
            QCOMPARE(box->kind(), CardBox::Kind::Warning);
            title = box->windowTitle();
            text = box->text();
        });
        panel._save_btn->click();
        QVERIFY(*seen);
        QCOMPARE(title, QStringLiteral("Save failed"));
        // The message names the path with the added suffix, the one the write was tried with.
        QCOMPARE(text, "Could not write " + path + ".png");
    }
};

// The class is declared in a .cpp file, so its generated meta-object code comes in through the
// include below; without that the program would not link.
ZANDREL_TEST_MAIN(TestBenchmarkPanel)
#include "tst_benchmark_panel.moc"
