// The life both burn-in overlays share, shown through the CPU overlay on the
// offscreen platform, which is given two screens side by side (main() writes
// the platform's screen configuration before the application exists): the
// dashboard's screen, the timings, and dismissal by key or click.
#include "support/overlays.h"
#include "support/testenv.h"

#include "zandrel_pro/burnin_overlay.h"
#include "zandrel_pro/overlay_life.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QScreen>
#include <QWindow>

namespace {

// Drives Qt's animations from a clock the test moves by hand. Qt starts
// and stops animations through queued calls; settle() runs those (never a
// timer), so that advance_by() reaches every animation started so far.
class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }

    void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    void advance_by(qint64 ms)
    {
        _elapsed += ms;
        advance();
    }
    qint64 elapsed() const override { return _elapsed; }

protected:
    void start() override
    {
        _elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 _elapsed = 0;
};

}  // namespace

class TestOverlayLife : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test_overlays::quiet_platform_messages(); }
    void init() { testenv::fresh(); }

    void twoScreens()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }

    // ---- screen choice -------------------------------------------------

    void overlayCoversTheWindowsScreen()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QScreen* second = screens.at(1);
        QVERIFY(second != QGuiApplication::primaryScreen());
        auto win = test_overlays::shown_window(second->geometry().adjusted(100, 100, -100, -100));
        QVERIFY(win);
        QCOMPARE(overlay_life::screen_for_main_window(win.get()), second);

        QPointer<BurninOverlay> ov = new BurninOverlay(win.get(), QStringLiteral("wave"), 1, test_overlays::fast_timings());
        ov->show_overlay();
        QCOMPARE(ov->geometry(), second->geometry());
        QCOMPARE(ov->windowHandle()->screen(), second);
        QVERIFY(ov->isVisible());
        QTRY_VERIFY(ov.isNull());
    }

    void screenFallbacks()
    {
        QScreen* second = QGuiApplication::screens().at(1);
        // Never shown: no native window, the frame's centre decides.
        QWidget hidden;
        hidden.setGeometry(second->geometry().center().x() - 50, second->geometry().center().y() - 50, 100, 100);
        QCOMPARE(overlay_life::screen_for_main_window(&hidden), second);
        // Off every screen, or no window at all: the primary screen.
        QWidget nowhere;
        nowhere.setGeometry(-5000, -5000, 100, 100);
        QCOMPARE(overlay_life::screen_for_main_window(&nowhere), QGuiApplication::primaryScreen());
        QCOMPARE(overlay_life::screen_for_main_window(nullptr), QGuiApplication::primaryScreen());
    }

    // ---- life and dismissal --------------------------------------------

    // The overlay's timers run on the real clock, and what they time is
    // their interval; its fades run on a clock the test moves, so how far a
    // fade has come never depends on how busy the machine is.
    void closesOnTime_data()
    {
        QTest::addColumn<bool>("by_fade");
        QTest::newRow("closed when the fade-out ends") << true;
        QTest::newRow("closed by the cap while the fade-out stalls") << false;
    }

    void closesOnTime()
    {
        QFETCH(bool, by_fade);
        ManualAnimationDriver fades;
        overlay_life::Timings t = test_overlays::fast_timings();
        t.ms_per_second = 200;
        t.fade_in_ms = 80;
        t.fade_out_ms = 60;
        t.force_close_ms = by_fade ? 60000 : 90;
        QPointer<BurninOverlay> ov = new BurninOverlay(nullptr, QStringLiteral("matrix"), 1, t);
        ov->show_overlay();
        QCOMPARE(ov->windowOpacity(), 0.0);
        QVERIFY(ov->frame_timer().isActive());
        QCOMPARE(ov->frame_timer().interval(), 16);
        // On screen for the duration: 1 s at 200 ms a second.
        QVERIFY(ov->close_timer().isActive());
        QVERIFY(ov->close_timer().isSingleShot());
        QCOMPARE(ov->close_timer().interval(), 200);
        QVERIFY(!ov->force_close_timer().isActive());
        QVERIFY(ov->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(ov->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY((ov->windowFlags() & Qt::Tool) != Qt::Tool);

        // Fades in fully (nothing has run the timers yet).
        fades.settle();
        fades.advance_by(80);
        QCOMPARE(ov->windowOpacity(), 1.0);

        // Everything below is recorded as it happens, since the overlay may
        // be gone before a polling check comes round.
        double opacity_at_fade_out = -1.0;
        qint64 frame_at_fade_out = -1, last_frame = -1;
        bool faded_out = false, open_at_fade_out = false, cap_started = false;
        int cap_ms = -1, fade_time_at_close = -1;
        connect(&ov->close_timer(), &QTimer::timeout, this, [&] {
            faded_out = true;
            opacity_at_fade_out = ov->windowOpacity();
            frame_at_fade_out = ov->frame();
            open_at_fade_out = ov->isVisible();
            cap_started = ov->force_close_timer().isActive();
            cap_ms = ov->force_close_timer().interval();
            QTimer::singleShot(30, this, [&] {
                if (ov)
                    last_frame = ov->frame();
            });
        });
        connect(&ov->force_close_timer(), &QTimer::timeout, this, [&] {
            if (ov)
                fade_time_at_close = ov->fade().currentTime();
        });
        // Ran for the duration (the close timer's) with frames going, then
        // stood still while fading out from full, the cap started.
        QTRY_VERIFY(faded_out);
        QCOMPARE(opacity_at_fade_out, 1.0);
        QVERIFY(frame_at_fade_out > 0);
        QVERIFY(open_at_fade_out);
        QVERIFY(cap_started);
        QCOMPARE(cap_ms, t.force_close_ms);
        QTRY_VERIFY(last_frame >= 0 || ov.isNull());
        if (last_frame >= 0)
            QCOMPARE(last_frame, frame_at_fade_out);

        if (by_fade) {
            // Open while the fade-out has not run, gone once it has.
            fades.settle();
            QTest::qWait(50);
            QVERIFY(ov && ov->isVisible() && ov->closing());
            QCOMPARE(ov->fade().duration(), 60);
            QCOMPARE(ov->fade().startValue().toDouble(), 1.0);
            fades.advance_by(60);
            QVERIFY(!ov->isVisible());
            QTRY_VERIFY(ov.isNull());
        } else {
            // The fade-out never moves: the cap (its interval checked above)
            // closes the window with the fade-out where it began.
            QTRY_VERIFY(ov.isNull());
            QCOMPARE(fade_time_at_close, 0);
        }
    }

    void dismissal_data()
    {
        QTest::addColumn<bool>("mouse");
        QTest::addColumn<int>("button_or_key");
        QTest::newRow("key A") << false << int(Qt::Key_A);
        QTest::newRow("escape") << false << int(Qt::Key_Escape);
        QTest::newRow("left button") << true << int(Qt::LeftButton);
        QTest::newRow("right button") << true << int(Qt::RightButton);
    }

    void dismissal()
    {
        QFETCH(bool, mouse);
        QFETCH(int, button_or_key);
        ManualAnimationDriver fades;
        overlay_life::Timings t;  // real fades: 400 ms in, 300 ms out
        t.ms_per_second = 1000;
        t.force_close_ms = 60000;  // here only the fade-out's end closes
        QPointer<BurninOverlay> ov = new BurninOverlay(nullptr, QStringLiteral("wave"), 8, t);
        ov->show_overlay();
        fades.settle();
        fades.advance_by(150);
        const auto press = [&] {
            if (mouse)
                QTest::mouseClick(ov.data(), Qt::MouseButton(button_or_key));
            else
                QTest::keyClick(ov.data(), Qt::Key(button_or_key));
        };
        press();
        QVERIFY(ov->closing());
        QVERIFY(!ov->frame_timer().isActive());
        QVERIFY(!ov->close_timer().isActive());
        // Fading out from the opacity reached during the fade-in.
        const double from = ov->fade().startValue().toDouble();
        QVERIFY2(from > 0.0 && from < 1.0, qPrintable(QString::number(from)));
        QCOMPARE(ov->fade().endValue().toDouble(), 0.0);
        QCOMPARE(ov->fade().duration(), 300);
        fades.settle();
        fades.advance_by(50);
        const int elapsed = ov->fade().currentTime();
        QVERIFY(elapsed >= 50);
        // A second press changes nothing: the fade-out keeps running.
        press();
        QCOMPARE(ov->fade().startValue().toDouble(), from);
        fades.settle();
        QVERIFY(ov->fade().currentTime() >= elapsed);
        QCOMPARE(ov->fade().state(), QAbstractAnimation::Running);
        fades.advance_by(300);
        QTRY_VERIFY(ov.isNull());
    }

    void closeEventStopsTimers()
    {
        QPointer<BurninOverlay> ov = new BurninOverlay(nullptr, QStringLiteral("rain"), 8, test_overlays::fast_timings());
        ov->show_overlay();
        ov->close();
        QVERIFY(!ov->frame_timer().isActive());
        QVERIFY(!ov->close_timer().isActive());
        QCOMPARE(ov->fade().state(), QAbstractAnimation::Stopped);
        QTRY_VERIFY(ov.isNull());
    }
};

int main(int argc, char** argv)
{
    testenv::prepare();
    // Two offscreen screens side by side; the second is the dashboard's.
    const QString conf = testenv::root() + QStringLiteral("/../offscreen.json");
    testenv::write_file(conf, R"({"screens": [
        {"name": "main", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "panel", "x": 1280, "y": 0, "width": 1920, "height": 480, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + conf).toLocal8Bit());
    QApplication app(argc, argv);
    TestOverlayLife tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_overlay_life.moc"
