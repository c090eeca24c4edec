// The wheel guard, with wheels and clicks delivered to the window as the
// window system delivers them: Qt then picks the widget under the pointer
// and gives the focus by its policy, as it does for a user.
#include "support/hang_bound.h"
#include "support/testenv.h"
#include "support/window_input.h"

#include "zandrel/wheel_guard.h"

#include <QComboBox>
#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace {

// A page taller than its scroll area, with one control of each kind near
// its top.
struct Page {
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
    QWidget* content = new QWidget();
    QSpinBox* spin = new QSpinBox();
    QComboBox* combo = new QComboBox();
    QSlider* slider = new QSlider(Qt::Horizontal);

    // `guarded`: the guard is installed before the page shows; `clear`: the
    // focus the window gave its first control as it came up is taken away.
    explicit Page(bool guarded = true, bool clear = true)
    {
        auto* lay = new QVBoxLayout(content);
        spin->setRange(1, 60);
        spin->setValue(5);
        combo->addItems({"Default", "Carbon", "Nord"});
        slider->setRange(1, 120);
        slider->setValue(20);
        lay->addWidget(spin);
        lay->addWidget(combo);
        lay->addWidget(slider);
        lay->addSpacing(2000);
        area->setWidgetResizable(true);
        area->setWidget(content);
        area->resize(300, 200);
        if (guarded)
            wheel_guard::install(area.get());
        area->show();
        area->activateWindow();
        if (!QTest::qWaitForWindowActive(area.get(), testenv::HANG_MS))
            qWarning("the page's window did not become active");
        if (clear)
            if (QWidget* f = QApplication::focusWidget())
                f->clearFocus();
    }

    QWidget* control(int kind) const
    {
        QWidget* all[] = {spin, combo, slider};
        return all[kind];
    }
    int scrolled() const { return area->verticalScrollBar()->value(); }
};

// What a control shows (its user property: a value, a current text).
QVariant value_of(const QWidget* w)
{
    return w->metaObject()->userProperty().read(w);
}

// Three notches of the wheel towards the user over the middle of `w`.
void wheel_down(QWidget* w, int notches = 3)
{
    for (int i = 0; i < notches; ++i)
        QVERIFY(window_input::wheel(w));
}

}  // namespace

class TestWheelGuard : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("spin box") << 0;
        QTest::newRow("combo box") << 1;
        QTest::newRow("slider") << 2;
    }

    // Unguarded, each kind takes the wheel even without the focus: the
    // fault the guard mends.
    void kinds()
    {
        QFETCH(int, kind);
        Page page(false);
        QWidget* c = page.control(kind);
        const QVariant before = value_of(c);
        wheel_down(c);
        QVERIFY(value_of(c) != before);
        QCOMPARE(page.scrolled(), 0);
    }

    // Guarded: an unfocused control passes the wheel to the page, which
    // scrolls, and does not take the focus; once the user tabbed into it
    // (or clicked it), it takes the wheel itself.
    void unfocused_control_scrolls_the_page_data() { kinds_data(); }
    void unfocused_control_scrolls_the_page()
    {
        QFETCH(int, kind);
        Page page;
        QWidget* c = page.control(kind);
        const QVariant before = value_of(c);

        wheel_down(c);
        QCOMPARE(value_of(c), before);
        QVERIFY(page.scrolled() > 0);
        QVERIFY(!c->hasFocus());

        page.area->verticalScrollBar()->setValue(0);
        // Tab from the control before it: into this one.
        if (kind > 0)
            page.control(kind - 1)->setFocus(Qt::TabFocusReason);
        QVERIFY(window_input::tab(c));
        QTRY_VERIFY_WITH_TIMEOUT(c->hasFocus(), testenv::HANG_MS);
        wheel_down(c, 1);
        QVERIFY(value_of(c) != before);
        QCOMPARE(page.scrolled(), 0);
    }

    // A click puts the user's focus in a spin box: the wheel then steps it.
    void clicked_spin_box_takes_the_wheel()
    {
        Page page;
        QVERIFY(window_input::click(page.spin, QPoint(8, page.spin->height() / 2)));  // its text, not an arrow
        QTRY_VERIFY_WITH_TIMEOUT(page.spin->hasFocus(), testenv::HANG_MS);
        QVERIFY(window_input::wheel(page.spin, 120));
        QCOMPARE(page.spin->value(), 6);
    }

    // The window hands its first control the focus as it comes up: that is
    // not the user's doing, and the wheel over it still scrolls the page.
    void focus_given_by_the_window()
    {
        Page page(true, false);
        if (!page.spin->hasFocus())
            page.spin->setFocus(Qt::ActiveWindowFocusReason);
        QVERIFY(page.spin->hasFocus());
        wheel_down(page.spin);
        QCOMPARE(page.spin->value(), 5);
        QVERIFY(page.scrolled() > 0);
    }

    // Controls made later, made without a parent and polished before they
    // moved in, given back the wheel focus after they showed, and in a card
    // the page opens, are guarded alike; a control elsewhere is not.
    void wherever_and_whenever_made()
    {
        Page page;
        wheel_guard::install(page.area.get());  // once is enough
        QCOMPARE(page.area->findChildren<QObject*>("zandrel_wheel_guard").size(), 1);

        // Made apart and styled (so polished) before it joins the page: a
        // page built on its first showing.
        auto* apart = new QWidget();
        auto* apart_lay = new QVBoxLayout(apart);
        auto* late = new QSpinBox();
        late->setRange(0, 10);
        late->setValue(5);
        apart_lay->addWidget(late);
        apart->setStyleSheet("QSpinBox { color: #ddd; }");
        apart->ensurePolished();
        late->ensurePolished();
        QCOMPARE(late->focusPolicy(), Qt::WheelFocus);
        static_cast<QVBoxLayout*>(page.content->layout())->insertWidget(0, apart);
        apart->show();
        QTRY_VERIFY_WITH_TIMEOUT(late->isVisible(), testenv::HANG_MS);
        late->setFocusPolicy(Qt::WheelFocus);  // a panel resetting its controls
        wheel_down(late);
        QCOMPARE(late->value(), 5);
        QVERIFY(page.scrolled() > 0);
        QVERIFY(!late->hasFocus());

        // A card of the page, a window of its own.
        QDialog card(page.area.get());
        auto* card_lay = new QVBoxLayout(&card);
        auto* choice = new QComboBox();
        choice->addItems({"k10temp", "coretemp", "acpitz"});
        card_lay->addWidget(choice);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card, testenv::HANG_MS));
        wheel_down(choice);
        QCOMPARE(choice->currentIndex(), 0);
        card.close();

        QSpinBox elsewhere;
        elsewhere.setRange(0, 10);
        elsewhere.setValue(5);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere, testenv::HANG_MS));
        wheel_down(&elsewhere, 1);
        QCOMPARE(elsewhere.value(), 4);  // not below the guarded page
    }

    // A page that cannot scroll further takes nothing either: the wheel
    // over the control still changes nothing.
    void page_at_its_end()
    {
        Page page;
        QVERIFY(window_input::wheel(page.spin, 120));  // the page is at its top already
        QCOMPARE(page.spin->value(), 5);
        QCOMPARE(page.scrolled(), 0);
    }
};

ZANDREL_TEST_MAIN(TestWheelGuard)
#include "tst_wheel_guard.moc"
