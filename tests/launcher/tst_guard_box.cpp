// The guard boxes: their exact texts and buttons, and what counts as the
// user's consent.
#include "support/modal.h"
#include "support/testenv.h"

#include "launcher/guard_box.h"

#include <QAbstractButton>
#include <QMessageBox>

using guard_box::Box;

// The test table stores its cells as QVariant, so addColumn<Box>() and QFETCH need the enum
// registered as a metatype.
Q_DECLARE_METATYPE(Box)

class TestGuardBox : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }

    void already_running_box()
    {
        const auto b = guard_box::build(Box::AlreadyRunning);
        QCOMPARE(b->windowTitle(), QString("Zandrel Pro"));
        QCOMPARE(b->icon(), QMessageBox::Information);
        QCOMPARE(b->textFormat(), Qt::RichText);
        QCOMPARE(b->text(), QString("<b>Zandrel Pro is already running.</b>"));
        QCOMPARE(b->informativeText(), QString("Check your system tray or taskbar."));
        // Checked before front() is used: a failing QCOMPARE leaves the test function, so an empty
        // list is never dereferenced.
        QCOMPARE(b->buttons().size(), 1);
        QCOMPARE(b->standardButton(b->buttons().front()), QMessageBox::Ok);
    }

    void base_edition_box()
    {
        const auto b = guard_box::build(Box::FreeApp);
        QCOMPARE(b->windowTitle(), QString("Zandrel Pro"));
        QCOMPARE(b->icon(), QMessageBox::Warning);
        QCOMPARE(b->text(), QString("<b>Zandrel (free) is already running.</b><br><br>Pro cannot start while the free "
                                    "app is open: they share the same sensor loop and window.<br><br>Close the free "
                                    "app from its system tray, then relaunch Pro."));
        QCOMPARE(b->informativeText(),
                 QString("If you installed the free app via Flatpak or your package manager and no longer need it, "
                         "you can uninstall it: Pro includes all free features."));
        // Text and role are joined into one string, so a button with the right label but the wrong
        // role fails. Sorting makes the check independent of the order in which buttons() lists
        // them.
        QStringList buttons;
        for (QAbstractButton* button : b->buttons())
            buttons << button->text() + " " + QString::number(b->buttonRole(button));
        buttons.sort();
        QCOMPARE(buttons, QStringList({"Cancel " + QString::number(QMessageBox::RejectRole),
                                       "Close free app && relaunch " + QString::number(QMessageBox::AcceptRole)}));
        // The escape button is what Esc or closing the window stands for, so leaving the box that
        // way counts as Cancel.
        QCOMPARE(b->escapeButton()->text(), QString("Cancel"));
    }

    // Only the relaunch button is consent; Cancel, closing the box and the
    // already-running box's OK are not.
    void answers_data()
    {
        QTest::addColumn<Box>("box");
        QTest::addColumn<QString>("press");  // a button's text, or empty: close the box
        QTest::addColumn<bool>("accepted");
        // The doubled ampersand is how Qt writes a literal one in a button's text, and text()
        // returns it still doubled.
        QTest::newRow("relaunch") << Box::FreeApp << "Close free app && relaunch" << true;
        QTest::newRow("cancel") << Box::FreeApp << "Cancel" << false;
        QTest::newRow("closed") << Box::FreeApp << "" << false;
        QTest::newRow("already running, OK") << Box::AlreadyRunning << "OK" << false;
    }
    void answers()
    {
        QFETCH(Box, box);
        QFETCH(QString, press);
        QFETCH(bool, accepted);
        bool pressed = false;
        // Set up before show(), which does not return until the box has been answered.
        const auto seen = modal::answer_next([&](QWidget* w) {
            auto* b = qobject_cast<QMessageBox*>(w);
            // Compares the text as it is and with ampersands removed, so "OK" also finds a button
            // labelled "&OK". The relaunch text matches as it is, since removing its "&&" would
            // change it.
            for (QAbstractButton* button : b->buttons())
                if (button->text() == press || QString(button->text()).remove('&') == press) {
                    pressed = true;
                    button->click();
                }
        });
        QCOMPARE(guard_box::show(box, {"zandrel-pro"}), accepted);
        QVERIFY(*seen);
        // An empty press matches no button. In the other rows this proves that the named button
        // was clicked, so a false answer cannot come from a box that was merely closed.
        QCOMPARE(pressed, !press.isEmpty());
    }
};


ZANDREL_TEST_MAIN(TestGuardBox)
#include "tst_guard_box.moc"
