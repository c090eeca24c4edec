#include "support/testenv.h"

#include "zandrel/wheel_guard.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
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

    Page()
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
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get(), testenv::HANG_MS));
        // The window gave its first control the focus when it came up; the
        // user has clicked nothing yet.
        if (QWidget* f = QApplication::focusWidget())
            f->clearFocus();
    }

    QWidget* control(int kind) const
    {
        QWidget* all[] = {spin, combo, slider};
        return all[kind];
    }
    int value(int kind) const
    {
        switch (kind) {
        case 0:
            return spin->value();
        case 1:
            return combo->currentIndex();
        default:
            return slider->value();
        }
    }
    int scrolled() const { return area->verticalScrollBar()->value(); }
};

// Three notches of the wheel towards the user over the middle of `w`.
void wheel_down(QWidget* w, int notches = 3)
{
    for (int i = 0; i < notches; ++i) {
        const QPointF local(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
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
        Page page;
        QWidget* c = page.control(kind);
        const int before = page.value(kind);
        wheel_down(c);
        QVERIFY(page.value(kind) != before);
        QCOMPARE(page.scrolled(), 0);
    }

    // Guarded: an unfocused control passes the wheel to the page, which
    // scrolls; once focused it takes the wheel itself.
    void unfocused_control_scrolls_the_page_data() { kinds_data(); }
    void unfocused_control_scrolls_the_page()
    {
        QFETCH(int, kind);
        Page page;
        wheel_guard::install(page.area.get());
        QWidget* c = page.control(kind);
        const int before = page.value(kind);

        wheel_down(c);
        QCOMPARE(page.value(kind), before);
        QVERIFY(page.scrolled() > 0);

        const int scrolled = page.scrolled();
        c->setFocus(Qt::MouseFocusReason);
        QVERIFY(c->hasFocus());
        wheel_down(c, 1);
        QVERIFY(page.value(kind) != before);
        QCOMPARE(page.scrolled(), scrolled);
    }

    // A passing wheel never gives the focus; clicking and tabbing still do.
    void no_focus_by_wheel_data() { kinds_data(); }
    void no_focus_by_wheel()
    {
        QFETCH(int, kind);
        Page page;
        QWidget* c = page.control(kind);
        wheel_guard::install(page.area.get());
        QCOMPARE(c->focusPolicy() & Qt::WheelFocus, Qt::StrongFocus);
    }

    // Controls made after the guard, and only those below the guarded
    // widget, are guarded.
    void later_controls_and_other_windows()
    {
        Page page;
        wheel_guard::install(page.area.get());
        wheel_guard::install(page.area.get());  // once is enough
        QCOMPARE(page.area->findChildren<QObject*>("zandrel_wheel_guard").size(), 1);

        auto* late = new QSpinBox();
        late->setRange(0, 10);
        page.content->layout()->addWidget(late);
        late->show();
        QApplication::processEvents();
        QCOMPARE(late->focusPolicy(), Qt::StrongFocus);
        wheel_down(late);
        QCOMPARE(late->value(), 0);
        QVERIFY(page.scrolled() > 0);

        QSpinBox elsewhere;
        elsewhere.setRange(0, 10);
        elsewhere.setValue(5);
        elsewhere.show();
        wheel_down(&elsewhere, 1);
        QCOMPARE(elsewhere.value(), 4);  // not below the guarded page
    }

    // A page that cannot scroll further takes nothing either: the wheel
    // over the control still changes nothing.
    void page_at_its_end()
    {
        Page page;
        wheel_guard::install(page.area.get());
        QWheelEvent up(QPointF(5, 5), page.spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page.spin, &up);  // the page is at its top already
        QCOMPARE(page.spin->value(), 5);
        QCOMPARE(page.scrolled(), 0);
    }
};

ZANDREL_TEST_MAIN(TestWheelGuard)
#include "tst_wheel_guard.moc"
