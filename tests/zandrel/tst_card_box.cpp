/*
 * Runs the message card against simulated screens and real button clicks: whether it stays inside
 * the free area, how its buttons lie and answer, when the installed skin is called, and what a
 * second modal card does to the first. Cards are shown either with show(), which returns so the
 * case can measure them, or with run(), whose answer comes from an action queued beforehand. The
 * screen layout and the skin are global to the process, so the cases share them and each one's
 * changes must be undone before the next.
 */
#include "support/hang_bound.h"
#include "support/modal.h"
#include "support/offscreen_screens.h"
#include "support/testenv.h"

#include "zandrel/card_box.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Numbers the paragraphs from 0 and joins them with a blank line; a count of 0 gives an empty
// text.
QString long_text(int paragraphs)
{
    QStringList out;
    for (int i = 0; i < paragraphs; ++i)
        out << QStringLiteral("Paragraph %1: sensor readings can be wrong or missing, and nothing here protects the "
                              "hardware by itself.")
                   .arg(i);
    return out.join(QStringLiteral("\n\n"));
}

// A button's own geometry is relative to its parent, so it is mapped to global coordinates before
// it is compared with the screen or the card.
QRect global_rect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

}  // namespace

class TestCardBox : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }
    // Qt Test calls this after each case and each data row, also when a check failed and the case
    // returned early. The skin set in skin() holds a reference to a local list, so leaving it
    // installed would let a later card write to a dead object.
    void cleanup()
    {
        cards::set_skin({});
        offscreen::set_screens({"S:0:1920:1080"});
    }

    // Whatever the screen, the card and its buttons lie inside its free
    // area, and a message too long for it scrolls.
    void fits_the_screen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("paragraphs");
        // The expected width is the smaller of the 520 asked for and the screen's width less 16:
        // 480 gives 464 and 320 gives 304, while 800 and 1920 leave room for the full 520.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("roomy") << "A:0:1920:1080" << 3 << 520 << false;
        QTest::newRow("portrait strip") << "B:0:480:1920" << 3 << 464 << false;
        QTest::newRow("small landscape") << "C:0:800:480" << 12 << 520 << true;
        QTest::newRow("tiny") << "D:0:320:240" << 3 << 304 << true;
    }
    void fits_the_screen()
    {
        QFETCH(QString, screen);
        QFETCH(int, paragraphs);
        QFETCH(int, width);
        QFETCH(bool, scrolls);
        offscreen::set_screens({screen});
        QWidget parent;
        parent.resize(QGuiApplication::primaryScreen()->size());
        parent.show();
        // The parent on the stack owns the card, so a check that fails and returns before the
        // delete below does not leak it.
        QPointer<CardBox> box = new CardBox(CardBox::Kind::Information, "A notice", long_text(paragraphs), &parent, 520);
        box->add_button("Later", CardBox::Role::Reject);
        QPushButton* ok = box->add_button("I understand", CardBox::Role::Accept);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box, testenv::HANG_MS));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.contains(box->frameGeometry()));
        QCOMPARE(box->width(), width);
        QVERIFY(area.contains(global_rect(ok)));
        QVERIFY(box->geometry().contains(global_rect(ok)));
        QScrollBar* bar = box->findChild<QScrollArea*>()->verticalScrollBar();
        // A scroll bar's maximum is above 0 only when the page is taller than the viewport, which
        // is what scrolling means here.
        QCOMPARE(bar->maximum() > 0, scrolls);
        // The message keeps its words: every line is as wide as the page.
        QTRY_VERIFY2(box->text_label()->width() <= box->findChild<QScrollArea*>()->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(box->text_label()->width()).arg(box->findChild<QScrollArea*>()->viewport()->width())));
        delete box;
    }

    void buttons()
    {
        QWidget parent;
        auto* box = new CardBox(CardBox::Kind::Warning, "Export failed", "No space left", &parent);
        QPushButton* stay = box->add_button("Remove instructions", CardBox::Role::Stay);
        QPushButton* cancel = box->add_button("Cancel", CardBox::Role::Reject);
        QPushButton* ok = box->add_button("OK", CardBox::Role::Accept);
        QVERIFY(ok->isDefault());
        QVERIFY(!cancel->isDefault() && !stay->isDefault());
        box->show();
        QVERIFY(stay->x() < cancel->x() && cancel->x() < ok->x());
        stay->click();
        QVERIFY(box->isVisible());  // stays open
        QCOMPARE(box->clicked_button(), stay);
        // The click has to be queued before run(), which does not return until the card is closed.
        modal::when_modal([ok](QDialog*) { ok->click(); });
        QVERIFY(box->run());
        QCOMPARE(box->clicked_button(), ok);
        modal::when_modal([](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
        // Escape counts as a refusal, and the same card can be run again after it was accepted.
        QVERIFY(!box->run());
        QCOMPARE(box->kind(), CardBox::Kind::Warning);
        QCOMPARE(box->windowTitle(), QString("Export failed"));
        QCOMPARE(box->text_label()->textFormat(), Qt::PlainText);
    }

    // The installed skin sees every card once, as it shows.
    void skin()
    {
        QList<QWidget*> seen;
        cards::set_skin([&](QWidget* card, const Config*) { seen << card; });
        CardBox box(CardBox::Kind::Information, "T", "x");
        box.show();
        QCOMPARE(seen, QList<QWidget*>{&box});
        box.hide();
        box.show();
        // Hiding and showing again adds no second entry.
        QCOMPARE(seen, QList<QWidget*>{&box});
    }

    // Notices stacked at start: the card under a later modal card shows its
    // buttons disabled (and a click there reaches nothing) until the card
    // above it closes.
    void card_under_another()
    {
        QWidget window;
        window.resize(800, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        auto* safety = new CardBox(CardBox::Kind::Information, "Safety", "x", &window);
        // Modality is set by hand because show(), unlike run(), returns and lets a second card
        // open over this one.
        safety->setWindowModality(Qt::ApplicationModal);
        QPushButton* understand = safety->add_button("I understand", CardBox::Role::Accept);
        safety->show();
        QVERIFY(QTest::qWaitForWindowExposed(safety, testenv::HANG_MS));
        QVERIFY(understand->isEnabled());

        auto* browser = new CardBox(CardBox::Kind::Information, "No default browser detected", "y", &window);
        browser->setWindowModality(Qt::ApplicationModal);
        browser->add_button("OK", CardBox::Role::Accept);
        browser->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser, testenv::HANG_MS));
        // The change may arrive through the event loop, so the check is repeated until the bound
        // instead of made once.
        QTRY_VERIFY_WITH_TIMEOUT(!understand->isEnabled(), testenv::HANG_MS);

        browser->button("OK")->click();
        QTRY_VERIFY_WITH_TIMEOUT(understand->isEnabled(), testenv::HANG_MS);
        QVERIFY(safety->isVisible());
        delete browser;
        delete safety;
    }

    // Any window can be kept on its screen, centred over its opener.
    void fit_to_screen()
    {
        offscreen::set_screens({"A:0:800:480"});
        QWidget opener;
        opener.setGeometry(0, 0, 800, 480);
        QWidget big;
        // Larger than the 800x480 screen both ways, so moving it alone could not make it fit.
        big.resize(1000, 700);
        cards::fit_to_screen(&big, &opener);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.contains(QRect(big.pos(), big.size())));
        QWidget small;
        small.resize(200, 100);
        cards::fit_to_screen(&small, &opener);
        // With QRect's integer centre, the opener's is (399, 239); a 200x100 window reaches it at
        // position (300, 190).
        QCOMPARE(QRect(small.pos(), small.size()).center(), opener.geometry().center());
    }
};

ZANDREL_TEST_MAIN(TestCardBox)
#include "tst_card_box.moc"
