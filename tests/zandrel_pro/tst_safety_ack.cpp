/*
 * Checks the safety notice as a user meets it: its text and layout, the marker written when it
 * closes, its fit on small screens, and what happens when the marker cannot be written.
 * check_and_maybe_show() returns a dialog while the marker is absent and null once it exists, so
 * the cases drive it by creating, deleting or blocking that file. They share the one
 * safety_ack::NOTICE, so each relies on init() for a clean start. The dialog deletes itself some
 * time after closing, which is why QPointer holds it.
 */
#include "support/modal.h"
#include "support/offscreen_screens.h"
#include "support/testenv.h"

#include "zandrel/card_box.h"
#include "zandrel_pro/safety_ack.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using modal::button;

namespace {

}  // namespace

class TestSafetyAck : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    void dialogTexts()
    {
        // The parent is never shown, yet the notice must be visible.
        QWidget parent;
        QPointer<QDialog> dlg = safety_ack::check_and_maybe_show(&parent);
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->parentWidget(), &parent);
        QCOMPARE(dlg->windowModality(), Qt::ApplicationModal);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Safety and Liability Acknowledgement"));
        // This is the full width, given enough room; fitsSmallScreens() covers screens narrower
        // than 520.
        QCOMPARE(dlg->width(), 520);
        auto* card = qobject_cast<CardBox*>(dlg.data());
        QVERIFY(card);
        QVERIFY(card->title_label()->isVisible());
        QCOMPARE(card->title_label()->text(), QStringLiteral("Safety and Liability Acknowledgement"));
        QCOMPARE(card->text_label()->textFormat(), Qt::RichText);
        QCOMPARE(card->text_label()->text(),
                 QStringLiteral(
                     "<b>Zandrel Pro is monitoring and reporting software, not a safety device. It cannot prevent "
                     "hardware damage.</b><br><br>The app displays temperature readings, FPS metrics, and alerts "
                     "based on sensor data. It does not control your hardware and it cannot shut down your system "
                     "to protect it. Do not rely on it as a safety limit or as a substitute for "
                     "manufacturer-specified safe operating limits or your own judgement.<br><br>Sensor readings "
                     "can be wrong or missing. The alert toast may not appear over fullscreen games in some "
                     "situations. The Crash Black Box requires the app to be running and able to write to disk; a "
                     "hard system lock may prevent any data from being saved.<br><br>Use at your own risk, within "
                     "the limits permitted by law."));
        // One button means the notice can be acknowledged but not declined.
        QCOMPARE(dlg->findChildren<QPushButton*>().size(), 1);
        QPushButton* ok = button(dlg, QStringLiteral("I understand"));
        QVERIFY(ok && ok->isDefault());
        // Showing the notice writes nothing. The marker comes only when the dialog finishes, so a
        // notice that was never closed will appear again.
        QVERIFY(!QFile::exists(safety_ack::NOTICE.sentinel_path()));
        delete dlg;
    }

    void anyWayOfClosingWritesTheMarker_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("I understand") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
        QTest::newRow("Enter") << "enter";
    }

    // Each row finishes the dialog by another route: a click, Enter through the default button,
    // Escape through QDialog's reject(), or a close event. All four must leave the marker.
    void anyWayOfClosingWritesTheMarker()
    {
        QFETCH(QString, how);
        QWidget parent;
        QPointer<QDialog> dlg = safety_ack::check_and_maybe_show(&parent);
        QVERIFY(dlg);
        if (how == QLatin1String("button"))
            button(dlg, QStringLiteral("I understand"))->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dlg, Qt::Key_Escape);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(dlg, Qt::Key_Return);
        else
            dlg->close();
        // Written as the dialog finishes, before any event loop runs.
        QVERIFY(QFile::exists(safety_ack::NOTICE.sentinel_path()));
        // The marker is an empty file, since only its presence counts.
        QCOMPARE(QFile(safety_ack::NOTICE.sentinel_path()).size(), 0);
        // Deletion is deferred to the event loop, which this macro runs while it waits.
        QTRY_VERIFY(dlg.isNull());

        QVERIFY(safety_ack::NOTICE.already_shown());
        // With the marker present no dialog is built at all, and the caller gets null.
        QCOMPARE(safety_ack::check_and_maybe_show(&parent), nullptr);
        // Deleting the marker brings the notice back.
        QVERIFY(QFile::remove(safety_ack::NOTICE.sentinel_path()));
        QPointer<QDialog> again = safety_ack::check_and_maybe_show(&parent);
        QVERIFY(again);
        delete again;
    }

    // On a panel narrower than the notice, the notice takes the panel's
    // width and its button stays on screen; on a low one the text scrolls.
    void fitsSmallScreens_data()
    {
        // The last two numbers are the screen's width and height, as in the row names. At 480 the
        // notice must shrink below its usual 520, and the heights of 480 and 320 leave little room
        // for the text.
        QTest::addColumn<QString>("screen");
        QTest::newRow("480x800") << "P:0:480:800";
        QTest::newRow("800x480") << "L:0:800:480";
        QTest::newRow("480x320") << "S:0:480:320";
    }
    void fitsSmallScreens()
    {
        QFETCH(QString, screen);
        // The screen has to be in place before the parent and the notice are created, since both
        // are sized against it.
        offscreen::set_screens({screen});
        QWidget parent;
        parent.resize(QGuiApplication::primaryScreen()->size());
        parent.show();
        QPointer<QDialog> dlg = safety_ack::check_and_maybe_show(&parent);
        QVERIFY(dlg);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The frame geometry is tested, so any window decoration must fit as well. A failure
        // prints the notice's position and size.
        QVERIFY2(area.contains(dlg->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                    .arg(dlg->x()).arg(dlg->y())
                                                                    .arg(dlg->width()).arg(dlg->height())));
        QPushButton* ok = button(dlg, QStringLiteral("I understand"));
        // The button's rectangle is moved to global coordinates to compare it with the screen, and
        // all of it must be inside, not just a corner.
        QVERIFY(area.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        delete dlg;
        // Leaves a large screen for the cases that follow.
        offscreen::set_screens({"S:0:1920:1080"});
    }

    void unwritableMarkerIsIgnored()
    {
        // A configuration home that is a file: the marker cannot be made
        // (we may run as root, so permissions would not stop us).
        const QString blocker = testenv::root() + QStringLiteral("/blocker");
        QVERIFY(testenv::write_file(blocker, "x"));
        // Directories cannot be created below a regular file, so making the marker's folder fails
        // for any user.
        qputenv("XDG_CONFIG_HOME", blocker.toLocal8Bit());
        QWidget parent;
        QPointer<QDialog> dlg = safety_ack::check_and_maybe_show(&parent);
        QVERIFY(dlg);
        // Finishing the dialog attempts the write as usual. The failure must pass quietly, and its
        // only effect is that the notice is shown again next time.
        dlg->reject();
        QVERIFY(!safety_ack::NOTICE.already_shown());
        QPointer<QDialog> again = safety_ack::check_and_maybe_show(&parent);
        QVERIFY(again);
        delete again;
    }
};

ZANDREL_TEST_MAIN(TestSafetyAck)
#include "tst_safety_ack.moc"
