// The outline that shows the keyboard focus: around the control that has
// it (a spin box as a whole), whole where the control's row holds it
// tightly, following it, gone with the focus, kept while a list of the
// control is open.
#include "support/hang_bound.h"
#include "support/testenv.h"
#include "support/window_input.h"

#include "zandrel/focus_ring.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

class TestFocusRing : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void follows_the_focus()
    {
        QWidget w;
        w.setStyleSheet("QWidget { background: #1a1630; }");
        auto* lay = new QVBoxLayout(&w);
        auto* button = new QPushButton("button", &w);
        lay->addWidget(button);
        // A row that holds its controls without a pixel around them.
        auto* row = new QWidget(&w);
        auto* row_lay = new QHBoxLayout(row);
        row_lay->setContentsMargins(0, 0, 0, 0);
        auto* spin = new QSpinBox(row);
        auto* list = new QComboBox(row);
        list->addItems({"one", "two"});
        row_lay->addWidget(spin);
        row_lay->addWidget(list);
        lay->addWidget(row);
        lay->addStretch();
        w.resize(300, 200);
        const QColor accent("#7c6ef5");
        focus_ring::install(&w, QColor("#ffffff"));
        focus_ring::install(&w, accent);  // again: the colour only
        QCOMPARE(w.findChildren<QObject*>("zandrel_focus_ring").size(), 1);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w, testenv::HANG_MS));
        button->setFocus(Qt::OtherFocusReason);
        QCOMPARE(focus_ring::target(&w), button);

        // Tab into the spin box: its text field has the focus, the outline
        // goes round the whole box, in the accent, on all four sides.
        QVERIFY(window_input::tab(&w));
        QVERIFY(spin->isAncestorOf(QApplication::focusWidget()) || spin->hasFocus());
        QCOMPARE(focus_ring::target(&w), spin);
        const auto sides = [&w, accent](QWidget* c) {
            const QImage shot = w.grab().toImage();
            const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
            const int gap = focus_ring::GAP + 1;
            for (const QPoint p : {QPoint(r.left() - gap, r.center().y()), QPoint(r.right() + gap, r.center().y()),
                                   QPoint(r.center().x(), r.top() - gap), QPoint(r.center().x(), r.bottom() + gap)})
                if (shot.pixelColor(p) != accent)
                    return false;
            return true;
        };
        QVERIFY(sides(spin));

        // It follows the row when the row moves.
        lay->insertSpacing(0, 40);
        QTRY_VERIFY_WITH_TIMEOUT(sides(spin), testenv::HANG_MS);

        // An open list keeps it where it is; the focus gone, it goes.
        QVERIFY(window_input::tab(&w));
        QCOMPARE(focus_ring::target(&w), list);
        list->showPopup();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), testenv::HANG_MS);
        QCOMPARE(focus_ring::target(&w), list);
        list->hidePopup();
        QVERIFY(sides(list));
        list->clearFocus();
        QCOMPARE(focus_ring::target(&w), nullptr);
        QVERIFY(!sides(list));
    }
};

ZANDREL_TEST_MAIN(TestFocusRing)
#include "tst_focus_ring.moc"
