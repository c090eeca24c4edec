// Tray controller: menu, hide/show toggling, the one-time no-tray notice.
#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/tray.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace {

// A window with only what the tray needs of it: showing it on its
// monitor is counted.
struct BareWindow : QWidget {
    int placements = 0;
    // The callback holds a pointer to this window, so the window has to outlive the controller
    // that is given it. The tests declare it first, which destroys it last.
    TrayWindow face()
    {
        return {this, [this] {
                    ++placements;
                    show();
                }};
    }
};

QIcon icon()
{
    // A pixmap needs a running GUI application, so the icon is made on call and not as a global.
    QPixmap pm(16, 16);
    pm.fill(Qt::magenta);
    return QIcon(pm);
}

QStringList menu_texts(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Accepts the next modal dialog once the event loop runs; remembers its texts.
struct ModalCatcher {
    QStringList texts;
    bool seen = false;
    // Call this before the code that opens the dialog. A modal dialog blocks its caller but runs
    // an event loop of its own, and the timer fires in there. It fires once: with no dialog open
    // at that moment, `seen` stays false. The catcher must live until then, as the timer uses it.
    void arm()
    {
        QTimer::singleShot(0, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            seen = true;
            // Texts are collected before accept(), which ends the dialog and lets its caller go
            // on, possibly deleting it.
            for (QLabel* l : w->findChildren<QLabel*>())
                texts << l->text();
            if (auto* d = qobject_cast<QDialog*>(w))
                d->accept();
        });
    }
};

}  // namespace

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void init() { testenv::fresh(); }
    // tray::available is shared by the whole program and replaced by each test. Qt Test runs
    // cleanup() after a failed test too, so the replacement does not leak into the next one.
    void cleanup() { tray::reset_available(); }

    void menu_data()
    {
        QTest::addColumn<bool>("with_about");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("with About") << true << QStringList{"Hide", "-", "About", "Quit"};
        QTest::newRow("without About") << false << QStringList{"Hide", "-", "Quit"};
    }
    void menu()
    {
        QFETCH(bool, with_about);
        QFETCH(QStringList, texts);
        // Has to be set before the controller is built, since its constructor decides whether
        // there is a tray.
        tray::available = [] { return true; };
        Config cfg;
        BareWindow w;
        int quits = 0, abouts = 0;
        // Left empty, this function means that the menu gets no About entry.
        std::function<void()> about;
        if (with_about)
            about = [&] { ++abouts; };
        TrayController t(w.face(), icon(), cfg, [&] { ++quits; }, about);
        QVERIFY(t.tray);
        QCOMPARE(t.tray->toolTip(), QStringLiteral("Zandrel"));
        QCOMPARE(t.tray->contextMenu(), t.menu());
        QCOMPARE(menu_texts(t.menu()), texts);
        QCOMPARE(t.quit_action(), t.menu()->actions().last());
        for (QAction* a : t.menu()->actions())
            if (a->text() == "Quit" || a->text() == "About")
                a->trigger();
        QCOMPARE(quits, 1);
        QCOMPARE(abouts, with_about ? 1 : 0);
    }

    void click_toggles()
    {
        tray::available = [] { return true; };
        Config cfg;
        BareWindow w;
        w.show();
        TrayController t(w.face(), icon(), cfg);
        // The signal is emitted by hand in place of a real click, so no desktop tray has to
        // deliver it.
        emit t.tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isHidden());
        QVERIFY(t.user_hidden());
        QCOMPARE(t.show_action()->text(), QStringLiteral("Show"));

        emit t.tray->activated(QSystemTrayIcon::DoubleClick);
        emit t.tray->activated(QSystemTrayIcon::MiddleClick);
        emit t.tray->activated(QSystemTrayIcon::Context);
        QVERIFY(w.isHidden());
        // Two toggles would leave the window hidden again, so the count is checked as well: it
        // proves that none of the three clicks showed it.
        QCOMPARE(w.placements, 0);

        emit t.tray->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(w.placements, 1);  // shown again on its configured monitor
        QVERIFY(w.isVisible());
        QCOMPARE(t.show_action()->text(), QStringLiteral("Hide"));

        t.show_action()->trigger();  // the menu entry does the same
        QVERIFY(w.isHidden());
        QCOMPARE(t.show_action()->text(), QStringLiteral("Show"));
    }

    void no_tray_notice_once()
    {
        tray::available = [] { return false; };
        Config cfg;
        BareWindow w;
        ModalCatcher first;
        // Armed first because the notice opens inside the constructor below, which returns only
        // when the dialog is closed.
        first.arm();
        {
            TrayController t(w.face(), icon(), cfg);
            QVERIFY(!t.tray);
            QVERIFY(!t.menu());
            t.update_menu_label();  // no tray: nothing to do
        }
        QVERIFY(first.seen);
        QCOMPARE(first.texts.join('|'),
                 QStringLiteral("System tray not detected. Window will stay in the taskbar.\n\n"
                                "On GNOME, install the AppIndicator extension to enable tray mode.\n"
                                "KDE Plasma, XFCE, and Sway/Hyprland require no extra setup."));
        // The flag lives in the settings, not in the controller, so the next controller built on
        // the same Config stays quiet.
        QCOMPARE(cfg.get("tray_warning_shown"), ConfigValue(true));

        ModalCatcher second;
        second.arm();
        TrayController again(w.face(), QIcon(), cfg);
        // Lets the second timer fire. Without this wait `seen` would be false even if a notice
        // were open, and the timer would still be pending when the third catcher is armed.
        QTest::qWait(20);
        QVERIFY(!second.seen);

        // A reset of the settings brings the notice back.
        cfg.set("tray_warning_shown", false);
        ModalCatcher third;
        third.arm();
        TrayController after_reset(w.face(), QIcon(), cfg);
        QVERIFY(third.seen);
    }
};

ZANDREL_TEST_MAIN(TestTray)
#include "tst_tray.moc"
