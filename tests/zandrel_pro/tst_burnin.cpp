// Burn-in settings, scheduler and CPU overlay on the offscreen platform,
// which is given two screens side by side (main() writes the platform's
// screen configuration before the application exists).
#include "support/testenv.h"
#include "zandrel/timebase.h"

#include "zandrel/config.h"
#include "zandrel_pro/burnin.h"
#include "zandrel_pro/shader_overlay.h"

#include <QAbstractAnimation>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cmath>
#include <limits>

namespace {

QString cfg_file()
{
    return testenv::root() + QStringLiteral("/home/.config/zandrel/burnin.json");
}

// Overlay timings a tenth of the real ones (the duration in 100 ms steps).
burnin::OverlayTimings fast_timings()
{
    burnin::OverlayTimings t;
    t.ms_per_second = 100;
    t.fade_in_ms = 40;
    t.fade_out_ms = 30;
    t.force_close_ms = 45;
    return t;
}

int count_pixels(const QImage& img, const std::function<bool(QRgb)>& pred)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            n += pred(line[x]) ? 1 : 0;
    }
    return n;
}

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

// The offscreen platform cannot fade or raise windows and says so at every
// step; those lines would hide everything else.
QtMessageHandler g_previous_handler = nullptr;

void quiet_platform(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (msg.startsWith(QLatin1String("This plugin does not support")))
        return;
    g_previous_handler(type, ctx, msg);
}

class TestBurnin : public QObject {
    Q_OBJECT

    // A visible stand-in for the dashboard window.
    std::unique_ptr<QWidget> shown_window(const QRect& geometry)
    {
        auto w = std::make_unique<QWidget>();
        w->setGeometry(geometry);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return {};
        return w;
    }

    static void trigger(BurninScheduler& s) { s._trigger(); }
    static void note_topology(BurninScheduler& s) { s._note_topology_change(); }

private slots:
    void initTestCase() { g_previous_handler = qInstallMessageHandler(quiet_platform); }
    void init() { testenv::fresh(); }

    void twoScreens()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }

    // ---- settings file ---------------------------------------------------

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");  // "-": no file
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("animation");
        QTest::addColumn<int>("timer_ms");
        const double max_min = 2147483647.0 / 60000.0;

        QTest::newRow("no file") << QByteArray("-") << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("only enabled false") << QByteArray(R"({"enabled": false})") << false << 20.0 << 8 << "matrix" << 1200000;
        QTest::newRow("interval 0, duration 0") << QByteArray(R"({"interval_minutes": 0, "duration_seconds": 0, "animation": "wave"})")
                                                << true << 0.05 << 1 << "wave" << 3000;
        QTest::newRow("duration 7.9 cut") << QByteArray(R"({"duration_seconds": 7.9, "animation": "rain"})") << true << 20.0 << 7 << "rain" << 1200000;
        QTest::newRow("unknown animation") << QByteArray(R"({"animation": "fire"})") << true << 20.0 << 8 << "matrix" << 1200000;
        QTest::newRow("animation not a text") << QByteArray(R"({"animation": 5})") << true << 20.0 << 8 << "matrix" << 1200000;
        QTest::newRow("interval text abc: all defaults") << QByteArray(R"({"enabled": false, "interval_minutes": "abc", "animation": "rain"})")
                                                        << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("numbers as text") << QByteArray(R"({"interval_minutes": " 12.5 ", "duration_seconds": "9", "animation": "space"})")
                                         << true << 12.5 << 9 << "space" << 750000;
        QTest::newRow("duration text signed") << QByteArray(R"({"duration_seconds": " +9 ", "animation": "wave"})")
                                              << true << 20.0 << 9 << "wave" << 1200000;
        QTest::newRow("duration text huge bounded") << QByteArray(R"({"duration_seconds": "99999999999999999999999", "animation": "wave"})")
                                                    << true << 20.0 << 2147483 << "wave" << 1200000;
        QTest::newRow("duration text grouped: all defaults") << QByteArray(R"({"enabled": false, "duration_seconds": "1,000"})")
                                                             << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("duration text 7.9: all defaults") << QByteArray(R"({"enabled": false, "duration_seconds": "7.9"})")
                                                         << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("interval boolean: all defaults") << QByteArray(R"({"enabled": false, "interval_minutes": true})")
                                                        << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("interval null: all defaults") << QByteArray(R"({"enabled": false, "interval_minutes": null})")
                                                     << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("list") << QByteArray(R"([1, 2])") << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("not JSON") << QByteArray("{enabled: no") << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("empty file") << QByteArray("") << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled 0") << QByteArray(R"({"enabled": 0, "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled empty text") << QByteArray(R"({"enabled": "", "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled empty list") << QByteArray(R"({"enabled": [], "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled empty object") << QByteArray(R"({"enabled": {}, "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled null") << QByteArray(R"({"enabled": null, "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled text false") << QByteArray(R"({"enabled": "false", "animation": "theme"})") << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("huge values bounded") << QByteArray(R"({"interval_minutes": 1e12, "duration_seconds": 1e15, "animation": "theme"})")
                                             << true << max_min << 2147483 << "theme" << 2147483647;
        QTest::newRow("interval text inf bounded") << QByteArray(R"({"interval_minutes": "inf", "animation": "theme"})")
                                                   << true << max_min << 8 << "theme" << 2147483647;
        QTest::newRow("interval text nan: all defaults") << QByteArray(R"({"enabled": false, "interval_minutes": "nan"})")
                                                         << true << 20.0 << 8 << "theme" << 1200000;
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, enabled);
        QFETCH(double, interval);
        QFETCH(int, duration);
        QFETCH(QString, animation);
        QFETCH(int, timer_ms);
        if (file != "-")
            QVERIFY(testenv::write_file(cfg_file(), file));
        const BurninConfig c = BurninConfig::load();
        QCOMPARE(c.enabled, enabled);
        QCOMPARE(c.interval_minutes, interval);
        QCOMPARE(c.duration_seconds, duration);
        QCOMPARE(c.animation, animation);
        QCOMPARE(c.interval_ms(), timer_ms);
    }

    void constructorRules()
    {
        const BurninConfig c(false, -3.0, 0.5, QStringLiteral("nope"));
        QCOMPARE(c.interval_minutes, 0.05);
        QCOMPARE(c.duration_seconds, 1);
        QCOMPARE(c.animation, QStringLiteral("matrix"));
        const BurninConfig nan(true, std::nan(""), std::nan(""), QStringLiteral("wave"));
        QCOMPARE(nan.interval_minutes, 20.0);
        QCOMPARE(nan.duration_seconds, 8);
    }

    void saveWritesTheFileAndReadsBack()
    {
        QVERIFY(!QFileInfo::exists(QFileInfo(cfg_file()).absolutePath()));
        QCOMPARE(BurninConfig().save(), std::nullopt);
        QCOMPARE(testenv::read_file(cfg_file()),
                 QByteArray("{\n  \"enabled\": true,\n  \"interval_minutes\": 20.0,\n"
                            "  \"duration_seconds\": 8,\n  \"animation\": \"theme\"\n}"));
        const BurninConfig c(false, 0.5, 12, QStringLiteral("rain"));
        QCOMPARE(c.save(), std::nullopt);
        QCOMPARE(testenv::read_file(cfg_file()),
                 QByteArray("{\n  \"enabled\": false,\n  \"interval_minutes\": 0.5,\n"
                            "  \"duration_seconds\": 12,\n  \"animation\": \"rain\"\n}"));
        QCOMPARE(BurninConfig::load(), c);
    }

    void saveReplacesALinkInsteadOfWritingThroughIt()
    {
        const QString outside = testenv::root() + QStringLiteral("/outside.txt");
        QVERIFY(testenv::write_file(outside, "keep"));
        QVERIFY(QDir().mkpath(QFileInfo(cfg_file()).absolutePath()));
        QVERIFY(QFile::link(outside, cfg_file()));
        QCOMPARE(BurninConfig(true, 5.0, 3, QStringLiteral("wave")).save(), std::nullopt);
        QCOMPARE(testenv::read_file(outside), QByteArray("keep"));
        QVERIFY(!QFileInfo(cfg_file()).isSymLink());
        QCOMPARE(BurninConfig::load().animation, QStringLiteral("wave"));
    }

    void saveFailureIsReported()
    {
        // The configuration directory is a file: nothing can be written.
        const QString dir = QFileInfo(cfg_file()).absolutePath();
        QVERIFY(testenv::write_file(dir, "x"));
        QVERIFY(BurninConfig().save().has_value());
    }

    // ---- theme resolution and overlay choice ---------------------------

    void resolveTheme_data()
    {
        QTest::addColumn<QString>("animation");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nord") << "theme" << "nord" << "theme_nord";
        QTest::newRow("abyss") << "theme" << "abyss" << "theme_abyss";
        QTest::newRow("no effect of its own") << "theme" << "sunset" << "theme_default";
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
        QVERIFY(!shader_overlay::gl_available());
        std::unique_ptr<burnin::Overlay> ov(burnin::make_overlay(nullptr, setting, 3));
        auto* cpu_ov = dynamic_cast<BurninOverlay*>(ov.get());
        QVERIFY(cpu_ov);
        QCOMPARE(cpu_ov->animation(), cpu);
        QCOMPARE(cpu_ov->duration_seconds(), 3);
        QVERIFY(!cpu_ov->isVisible());
        // Probed once for the whole process, never again.
        QCOMPARE(shader_overlay::probe_runs(), 1);
    }

    // ---- screen choice -------------------------------------------------

    void overlayCoversTheWindowsScreen()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QScreen* second = screens.at(1);
        QVERIFY(second != QGuiApplication::primaryScreen());
        auto win = shown_window(second->geometry().adjusted(100, 100, -100, -100));
        QVERIFY(win);
        QCOMPARE(burnin::screen_for_main_window(win.get()), second);

        QPointer<BurninOverlay> ov = new BurninOverlay(win.get(), QStringLiteral("wave"), 1, fast_timings());
        ov->show_overlay();
        QCOMPARE(ov->geometry(), second->geometry());
        QCOMPARE(ov->windowHandle()->screen(), second);
        QVERIFY(ov->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(ov.isNull(), 2000);
    }

    void screenFallbacks()
    {
        QScreen* second = QGuiApplication::screens().at(1);
        // Never shown: no native window, the frame's centre decides.
        QWidget hidden;
        hidden.setGeometry(second->geometry().center().x() - 50, second->geometry().center().y() - 50, 100, 100);
        QCOMPARE(burnin::screen_for_main_window(&hidden), second);
        // Off every screen, or no window at all: the primary screen.
        QWidget nowhere;
        nowhere.setGeometry(-5000, -5000, 100, 100);
        QCOMPARE(burnin::screen_for_main_window(&nowhere), QGuiApplication::primaryScreen());
        QCOMPARE(burnin::screen_for_main_window(nullptr), QGuiApplication::primaryScreen());
    }

    // ---- scheduler -----------------------------------------------------

    void schedulerTimerFollowsTheFile()
    {
        QWidget win;
        BurninScheduler s(&win);
        QVERIFY(s.timer().isActive());
        QCOMPARE(s.timer().interval(), 1200000);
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
        auto win = shown_window(QRect(10, 10, 300, 200));
        QVERIFY(win);
        auto* s = new BurninScheduler(win.get(), nullptr, timebase::monotonic_seconds, 2000);
        s->set_overlay_timings(fast_timings());
        QCOMPARE(s->parent(), win.get());
        QCOMPARE(s->timer().interval(), 100);
        QTRY_VERIFY_WITH_TIMEOUT(s->current_overlay() != nullptr, 2000);
        auto* ov = qobject_cast<BurninOverlay*>(s->current_overlay());
        QVERIFY(ov);
        QCOMPARE(ov->animation(), QStringLiteral("rain"));
        QVERIFY(ov->isVisible());
        QPointer<QWidget> first = ov;
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 3000);
    }

    void triggerRules()
    {
        QVERIFY(BurninConfig(true, 20.0, 1, QStringLiteral("matrix")).save() == std::nullopt);
        auto win = shown_window(QRect(10, 10, 300, 200));
        QVERIFY(win);
        double now = 1000.0;
        BurninScheduler s(win.get(), nullptr, [&now] { return now; });
        s.set_overlay_timings(fast_timings());

        // A screen plugged in 1 s before the tick: nothing; the next tick may.
        note_topology(s);
        now += 1.0;
        trigger(s);
        QVERIFY(s.current_overlay() == nullptr);
        now += 1.0;
        trigger(s);
        QPointer<QWidget> first = s.current_overlay();
        QVERIFY(first);
        QVERIFY(first->isVisible());

        // The overlay still visible (interval shorter than the duration).
        trigger(s);
        QCOMPARE(s.current_overlay(), first.data());

        // A preview opens a second overlay over it.
        burnin::Overlay* preview = s.trigger_now();
        QVERIFY(preview);
        QPointer<QWidget> second = preview->widget();
        QVERIFY(second.data() != first.data());
        QVERIFY(first->isVisible() && second->isVisible());
        QCOMPARE(s.current_overlay(), second.data());
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull() && second.isNull(), 3000);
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
        QTRY_VERIFY_WITH_TIMEOUT(third.isNull(), 3000);

        win->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(win.get()));
        trigger(s);
        QVERIFY(s.current_overlay() != nullptr);
        QPointer<QWidget> last = s.current_overlay();
        QTRY_VERIFY_WITH_TIMEOUT(last.isNull(), 3000);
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
        QCOMPARE(burnin::theme_of(nullptr), QStringLiteral("default"));
    }

    // ---- CPU overlay drawing ---------------------------------------------

    void unknownNamesDrawTheMatrix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("unknown") << "fire" << "matrix";
        QTest::newRow("space") << "space" << "space";
        QTest::newRow("theme") << "theme" << "theme";
        QTest::newRow("default") << "" << "matrix";
    }

    void unknownNamesDrawTheMatrix()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        BurninOverlay ov(nullptr, name);
        QCOMPARE(ov.animation(), kept);
        QImage img(360, 180, QImage::Format_RGB32);
        QPainter p(&img);
        for (int i = 0; i < 60; ++i)
            ov.render_frame(p, img.size());
        p.end();
        QCOMPARE(ov.matrix_columns(), 20);
        QCOMPARE(ov.streak_count(), 0);
        // Green glyphs on black and nothing else.
        const int green = count_pixels(img, [](QRgb c) { return qGreen(c) > 40 && qGreen(c) > qRed(c) && qGreen(c) > qBlue(c); });
        QVERIFY2(green > 50, qPrintable(QString::number(green)));
        QCOMPARE(count_pixels(img, [](QRgb c) { return qRed(c) > qGreen(c) || qBlue(c) > qGreen(c); }), 0);
    }

    void sizesAt1920x480()
    {
        QImage img(1920, 480, QImage::Format_RGB32);
        QPainter p(&img);
        BurninOverlay matrix(nullptr, QStringLiteral("matrix"));
        matrix.render_frame(p, img.size());
        QCOMPARE(matrix.matrix_columns(), 106);
        QCOMPARE(matrix.matrix_rows(), 28);
        BurninOverlay rain(nullptr, QStringLiteral("rain"));
        rain.render_frame(p, img.size());
        QCOMPARE(rain.streak_count(), 73);
        QCOMPARE(rain.bead_count(), 40);
        QCOMPARE(rain.matrix_columns(), 0);
    }

    void glyphCacheStaysSmall()
    {
        BurninOverlay ov(nullptr, QStringLiteral("matrix"));
        QImage img(900, 300, QImage::Format_RGB32);
        QPainter p(&img);
        for (int i = 0; i < 600; ++i)
            ov.render_frame(p, img.size());
        // 50 characters, at most 13 levels each (the head and 12 trail levels).
        QVERIFY2(ov.glyph_cache_size() <= 50 * 13, qPrintable(QString::number(ov.glyph_cache_size())));
        QVERIFY(ov.glyph_cache_size() > 50);
        // A new size rebuilds the state and starts a fresh cache.
        ov.render_frame(p, QSize(180, 90));
        QCOMPARE(ov.matrix_columns(), 10);
        QCOMPARE(ov.matrix_rows(), 7);
    }

    void rainAndWavePictures()
    {
        QImage img(640, 240, QImage::Format_RGB32);
        {
            QPainter p(&img);
            BurninOverlay rain(nullptr, QStringLiteral("rain"));
            for (int i = 0; i < 10; ++i)
                rain.render_frame(p, img.size());
        }
        const int glass = count_pixels(img, [](QRgb c) { return c == qRgb(8, 12, 22); });
        QVERIFY(glass > img.width() * img.height() / 2);
        QVERIFY(count_pixels(img, [](QRgb c) { return qBlue(c) > 120; }) > 50);

        BurninOverlay wave(nullptr, QStringLiteral("wave"));
        QImage a(640, 240, QImage::Format_RGB32);
        {
            QPainter p(&a);
            wave.render_frame(p, a.size());
        }
        // Bars only on even columns; odd columns stay black.
        QCOMPARE(count_pixels(a.copy(1, 0, 1, 240), [](QRgb c) { return c != qRgb(0, 0, 0); }), 0);
        QVERIFY(count_pixels(a.copy(0, 0, 1, 240), [](QRgb c) { return c != qRgb(0, 0, 0); }) > 0);
        // Column 0 at frame 0 has hue 0: pure red from the middle.
        QCOMPARE(a.pixel(0, 120), qRgb(255, 0, 0));
    }

    // ---- life and dismissal --------------------------------------------

    // The overlay's timers run on the real clock; its fades run on a clock
    // the test moves, so how far a fade has come never depends on how busy
    // the machine is.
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
        burnin::OverlayTimings t = fast_timings();
        t.ms_per_second = 200;
        t.fade_in_ms = 80;
        t.fade_out_ms = 60;
        t.force_close_ms = by_fade ? 60000 : 90;
        QPointer<BurninOverlay> ov = new BurninOverlay(nullptr, QStringLiteral("matrix"), 1, t);
        QElapsedTimer clock;
        clock.start();
        ov->show_overlay();
        QCOMPARE(ov->windowOpacity(), 0.0);
        QVERIFY(ov->frame_timer().isActive());
        QCOMPARE(ov->frame_timer().interval(), 16);
        QVERIFY(ov->close_timer().isActive());
        QCOMPARE(ov->close_timer().interval(), 200);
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
        qint64 fade_out_at = -1, frame_at_fade_out = -1, last_frame = -1, gone_at = -1;
        connect(&ov->close_timer(), &QTimer::timeout, this, [&] {
            fade_out_at = clock.elapsed();
            opacity_at_fade_out = ov->windowOpacity();
            frame_at_fade_out = ov->frame();
            QTimer::singleShot(30, this, [&] {
                if (ov)
                    last_frame = ov->frame();
            });
        });
        connect(ov.data(), &QObject::destroyed, this, [&] { gone_at = clock.elapsed(); });
        QTRY_VERIFY_WITH_TIMEOUT(fade_out_at >= 0, 10000);
        // Ran for the duration (a coarse timer may fire up to 5 % early)
        // with frames going, then stood still while fading out from full.
        QVERIFY2(fade_out_at >= 185, qPrintable(QString::number(fade_out_at)));
        QCOMPARE(opacity_at_fade_out, 1.0);
        QVERIFY(frame_at_fade_out > 0);
        QTRY_VERIFY_WITH_TIMEOUT(last_frame >= 0 || ov.isNull(), 10000);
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
            QTRY_VERIFY_WITH_TIMEOUT(ov.isNull(), 10000);
        } else {
            // The fade-out never moves: the cap closes the window 90 ms
            // after the fade-out began, and not before.
            QTRY_VERIFY_WITH_TIMEOUT(ov.isNull(), 10000);
            QVERIFY2(gone_at - fade_out_at >= 85, qPrintable(QString::number(gone_at - fade_out_at)));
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
        burnin::OverlayTimings t;  // real fades: 400 ms in, 300 ms out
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
        QTRY_VERIFY_WITH_TIMEOUT(ov.isNull(), 10000);
    }

    void closeEventStopsTimers()
    {
        QPointer<BurninOverlay> ov = new BurninOverlay(nullptr, QStringLiteral("rain"), 8, fast_timings());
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
    TestBurnin tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_burnin.moc"
