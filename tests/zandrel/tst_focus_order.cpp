// Tab and Shift+Tab in reading order, with the keys delivered to the window
// as the window system delivers them.
#include "support/hang_bound.h"
#include "support/testenv.h"
#include "support/window_input.h"

#include "zandrel/focus_order.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace {

// A window whose Tab goes through it in reading order, as the main window's.
class Window : public QWidget {
protected:
    bool focusNextPrevChild(bool next) override { return focus_order::move({this}, next); }
};

}  // namespace

class TestFocusOrder : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    // A page in a scroll area whose rows were put in above the buttons made
    // before them, a row of two buttons, a spin box, a hidden and a
    // disabled control, and a button below the area: Tab goes in reading
    // order, the spin box as one stop, past what is hidden or disabled,
    // each control scrolled into view, and round from the last to the
    // first; Shift+Tab back.
    void reading_order()
    {
        Window w;
        auto* outer = new QVBoxLayout(&w);
        auto* top = new QPushButton("top", &w);
        outer->addWidget(top);
        auto* area = new QScrollArea(&w);
        area->setWidgetResizable(true);
        outer->addWidget(area);
        auto* below = new QPushButton("below", &w);
        outer->addWidget(below);
        auto* page = new QWidget();
        auto* lay = new QVBoxLayout(page);
        auto* reset = new QPushButton("reset", page);  // made first, shown last
        lay->addWidget(reset);
        auto* row = new QWidget(page);
        auto* row_lay = new QHBoxLayout(row);
        auto* right = new QPushButton("right", row);
        auto* left = new QPushButton("left", row);
        row_lay->addWidget(left);
        row_lay->addWidget(right);
        auto* spin = new QSpinBox(page);
        auto* hidden = new QCheckBox("hidden", page);
        hidden->hide();
        auto* off = new QCheckBox("off", page);
        off->setEnabled(false);
        auto* check = new QCheckBox("check", page);
        int at = 0;
        for (QWidget* r : {static_cast<QWidget*>(row), static_cast<QWidget*>(spin), static_cast<QWidget*>(hidden),
                           static_cast<QWidget*>(off), static_cast<QWidget*>(check)})
            lay->insertWidget(at++, r);
        lay->insertSpacing(at, 1500);  // the reset button far down
        area->setWidget(page);
        w.resize(300, 300);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w, testenv::HANG_MS));

        const QList<QWidget*> expected{top, left, right, spin, check, reset, below};
        QCOMPARE(focus_order::stops({&w}), expected);

        top->setFocus(Qt::OtherFocusReason);
        for (qsizetype i = 1; i <= expected.size(); ++i) {
            QVERIFY(window_input::tab(&w));
            QWidget* want = expected[i % expected.size()];
            QCOMPARE(focus_order::current(expected), want);
            if (page->isAncestorOf(want)) {
                const QRect shown(want->mapTo(area->viewport(), QPoint(0, 0)), want->size());
                QVERIFY2(area->viewport()->rect().contains(shown), qPrintable(want->objectName()));
            }
        }
        QCOMPARE(QApplication::focusWidget(), top);
        QVERIFY(area->verticalScrollBar()->value() > 0);  // scrolled down to the reset button on the way
        QVERIFY(window_input::tab(&w, true));
        QCOMPARE(QApplication::focusWidget(), below);
        QVERIFY(window_input::tab(&w, true));
        QCOMPARE(QApplication::focusWidget(), reset);
    }
};

ZANDREL_TEST_MAIN(TestFocusOrder)
#include "tst_focus_order.moc"
