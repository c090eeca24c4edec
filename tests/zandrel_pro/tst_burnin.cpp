// The burn-in scheduler and the overlay factory on the offscreen platform
// (no OpenGL there, so the CPU overlay is always the one built).
#include "support/overlays.h"
#include "support/testenv.h"
#include "zandrel/timebase.h"

#include "zandrel/config.h"
#include "zandrel_pro/burnin.h"
#include "zandrel_pro/burnin_overlay.h"
#include "zandrel_pro/shader_overlay.h"

// The two static helpers reach the scheduler's internal steps, so a slot picks the moment of a
// tick or a screen change instead of waiting for one. Qt Test pairs a slot named x_data with the
// slot x and runs x once for each row.
class TestBurnin : public QObject {
    Q_OBJECT

    static void trigger(BurninScheduler& s) { s._trigger(); }
    static void note_topology(BurninScheduler& s) { s._note_topology_change(); }

private slots:
    void initTestCase() { test_overlays::quiet_platform_messages(); }
    // Qt Test calls this before every test slot and again before every data row, so a burn-in file
    // saved by one test is not there to change the defaults the next one counts on.
    void init() { testenv::fresh(); }

    // ---- theme resolution and overlay choice ---------------------------

    void resolveTheme_data()
    {
        QTest::addColumn<QString>("animation");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nord") << "theme" << "nord" << "theme_nord";
        QTest::newRow("abyss") << "theme" << "abyss" << "theme_abyss";
        // A theme without an animation of its own falls back to theme_default instead of yielding
        // a name nothing can draw.
        QTest::newRow("no effect of its own") << "theme" << "sunset" << "theme_default";
        // The theme matters only when the setting is the word "theme": rain stays rain although
        // the theme is nord, which has an animation.
        QTest::newRow("other names pass") << "rain" << "nord" << "rain";
        QTest::newRow("matrix passes") << "matrix" << "carbon" << "matrix";
    }

    void resolveTheme()
    {
        QFETCH(QString, animation);
        QFETCH(QString, theme);
        QFETCH(QString, expected);
        QCOMPARE(burnin::resolve_theme_animation(animation, theme), expected);
    }

    void withoutOpenGlTheCpuOverlayDraws_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("cpu");
        QTest::newRow("theme") << "theme" << "wave";
        QTest::newRow("matrix") << "matrix" << "matrix";
        QTest::newRow("rain") << "rain" << "rain";
        QTest::newRow("wave") << "wave" << "wave";
        QTest::newRow("space") << "space" << "space";  // drawn as the matrix
        QTest::newRow("theme_nord direct") << "theme_nord" << "wave";
    }

    void withoutOpenGlTheCpuOverlayDraws()
    {
        QFETCH(QString, setting);
        QFETCH(QString, cpu);
        // The cast below depends on this: with OpenGL the factory could build another kind of
        // overlay and the test would say nothing about the CPU one.
        QVERIFY(!shader_overlay::gl_available());
        // The overlay gets no parent here, so the unique_ptr is its owner and deletes it when the
        // row ends.
        std::unique_ptr<overlay_life::Overlay> ov(burnin::make_overlay(nullptr, setting, 3));
        auto* cpu_ov = dynamic_cast<BurninOverlay*>(ov.get());
        QVERIFY(cpu_ov);
        QCOMPARE(cpu_ov->animation(), cpu);
        QCOMPARE(cpu_ov->duration_seconds(), 3);
        QVERIFY(!cpu_ov->isVisible());
        // Probed once for the whole process, never again.
        QCOMPARE(shader_overlay::probe_runs(), 1);
    }

    // ---- scheduler -----------------------------------------------------

    void schedulerTimerFollowsTheFile()
    {
        // The window is declared before the scheduler that has it as parent, so the scheduler is
        // destroyed first and the window does not delete a stack object.
        QWidget win;
        BurninScheduler s(&win);
        QVERIFY(s.timer().isActive());
        // With no file saved yet the default of 20 minutes applies: 20 * 60000 ms = 1200000.
        QCOMPARE(s.timer().interval(), 1200000);
        // An interval of 0 is raised to 0.05 minutes, so the timer asserted below runs at 0.05 *
        // 60000 = 3000 ms rather than firing without pause. An empty optional from save() means
        // success.
        QVERIFY(BurninConfig(true, 0.0, 8, QStringLiteral("rain")).save() == std::nullopt);
        s.reload();
        QCOMPARE(s.timer().interval(), 3000);
        QVERIFY(s.timer().isActive());
        QVERIFY(BurninConfig(false, 5.0, 8, QStringLiteral("rain")).save() == std::nullopt);
        s.reload();
        QVERIFY(!s.timer().isActive());
        QCOMPARE(s.config().enabled, false);
    }

    void schedulerShowsOnTheTimer()
    {
        // 0.05 min at 2000 ms a minute: a tick every 100 ms.
        QVERIFY(BurninConfig(true, 0.05, 1, QStringLiteral("rain")).save() == std::nullopt);
        auto win = test_overlays::shown_window(QRect(10, 10, 300, 200));
        QVERIFY(win);
        // The window owns this scheduler through the parent link checked below, so there is no
        // delete. The last argument sets the length of a minute: 0.05 * 2000 = 100 ms.
        auto* s = new BurninScheduler(win.get(), nullptr, timebase::monotonic_seconds, 2000);
        // Set before the event loop runs again, so the first tick cannot open an overlay with the
        // normal, longer timings.
        s->set_overlay_timings(test_overlays::fast_timings());
        QCOMPARE(s->parent(), win.get());
        QCOMPARE(s->timer().interval(), 100);
        QTRY_VERIFY(s->current_overlay() != nullptr);
        auto* ov = qobject_cast<BurninOverlay*>(s->current_overlay());
        QVERIFY(ov);
        QCOMPARE(ov->animation(), QStringLiteral("rain"));
        QVERIFY(ov->isVisible());
        // Ticks go on every 100 ms, so current_overlay() may soon name a later overlay. The
        // QPointer follows this one and turns null when it is deleted.
        QPointer<QWidget> first = ov;
        QTRY_VERIFY(first.isNull());
    }

    void triggerRules()
    {
        // Twenty minutes keeps the real timer out of the test, so the ticks are those made by
        // trigger().
        QVERIFY(BurninConfig(true, 20.0, 1, QStringLiteral("matrix")).save() == std::nullopt);
        auto win = test_overlays::shown_window(QRect(10, 10, 300, 200));
        QVERIFY(win);
        double now = 1000.0;
        // The clock reads `now` by reference, so adding to it moves the scheduler's time without
        // waiting. `now` is declared first and outlives the scheduler.
        BurninScheduler s(win.get(), nullptr, [&now] { return now; });
        s.set_overlay_timings(test_overlays::fast_timings());

        // A screen plugged in 1 s before the tick: nothing; the next tick may.
        note_topology(s);
        now += 1.0;
        trigger(s);
        QVERIFY(s.current_overlay() == nullptr);
        // The change was noted at 1000.0; the tick at 1001.0 opened nothing, and this one at
        // 1002.0 does.
        now += 1.0;
        trigger(s);
        QPointer<QWidget> first = s.current_overlay();
        QVERIFY(first);
        QVERIFY(first->isVisible());

        // The overlay still visible (interval shorter than the duration).
        trigger(s);
        QCOMPARE(s.current_overlay(), first.data());

        // A preview opens a second overlay over it.
        overlay_life::Overlay* preview = s.trigger_now();
        QVERIFY(preview);
        QPointer<QWidget> second = preview->widget();
        QVERIFY(second.data() != first.data());
        QVERIFY(first->isVisible() && second->isVisible());
        QCOMPARE(s.current_overlay(), second.data());
        // Both overlays must go by themselves, and the scheduler must then report none rather than
        // a pointer to a deleted widget.
        QTRY_VERIFY(first.isNull() && second.isNull());
        QVERIFY(s.current_overlay() == nullptr);

        // Hidden (as into the tray) or minimised: nothing.
        win->hide();
        trigger(s);
        QVERIFY(s.current_overlay() == nullptr);
        win->showMinimized();
        QVERIFY(win->isMinimized());
        trigger(s);
        QVERIFY(s.current_overlay() == nullptr);
        // A preview shows whatever the window's state.
        QPointer<QWidget> third = s.trigger_now()->widget();
        QVERIFY(third && third->isVisible());
        QTRY_VERIFY(third.isNull());

        win->showNormal();
        // A tick needs the window shown again, so the test waits for its exposure before it
        // triggers.
        QVERIFY(QTest::qWaitForWindowExposed(win.get(), testenv::HANG_MS));
        trigger(s);
        QVERIFY(s.current_overlay() != nullptr);
        QPointer<QWidget> last = s.current_overlay();
        // Lets the overlay finish while the scheduler and window still exist.
        QTRY_VERIFY(last.isNull());
    }

    void themeComesFromTheConfiguration()
    {
        config::register_key(QStringLiteral("theme"), QStringLiteral("default"), config::text_shorter_than(64));
        Config cfg(testenv::root() + QStringLiteral("/config.yaml"));
        QCOMPARE(burnin::theme_of(&cfg), QStringLiteral("default"));
        cfg.set(QStringLiteral("theme"), QStringLiteral("nord"));
        QCOMPARE(burnin::theme_of(&cfg), QStringLiteral("nord"));
        cfg.set(QStringLiteral("theme"), QStringLiteral(""));
        QCOMPARE(burnin::theme_of(&cfg), QStringLiteral("default"));
        // A null configuration is accepted and yields the default theme.
        QCOMPARE(burnin::theme_of(nullptr), QStringLiteral("default"));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output is included at the end, after the
// class it refers to.
ZANDREL_TEST_MAIN(TestBurnin)
#include "tst_burnin.moc"
