// The shader overlay under Xvfb (xcb, Mesa llvmpipe). The OpenGL format is
// set before the application exists, so main() is written out here.
// Started with ZANDREL_GL_DPR_CHILD=1 (and QT_SCALE_FACTOR=2) the executable
// runs only the device-pixel-ratio case.
#include "support/overlays.h"
#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/datadirs.h"
#include "zandrel_pro/burnin.h"
#include "zandrel_pro/burnin_overlay.h"
#include "zandrel_pro/gl_format.h"
#include "zandrel_pro/shader_overlay.h"
#include "zandrel_pro/shader_overlay_process.h"

#include <QFile>
#include <QOpenGLFunctions_4_1_Core>
#include <QOpenGLShaderProgram>
#include <QProcess>
#include <QScreen>

#include <cmath>

namespace {

// The share of pixels, from 0 to 1, for which pred holds. On the 480x240 test frames (115200
// pixels), a share of 0.02 is 2304 pixels. An empty image gives 0.0 / 0, which is NaN, so a
// "greater than" check on it fails instead of passing by accident.
double share(const QImage& img, const std::function<bool(QRgb)>& pred)
{
    // RGB32 stores each pixel as one 32-bit QRgb, which is what makes the cast of the scan line
    // below valid whatever format the image came in.
    const QImage im = img.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int y = 0; y < im.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(im.constScanLine(y));
        for (int x = 0; x < im.width(); ++x)
            n += pred(line[x]) ? 1 : 0;
    }
    return double(n) / (im.width() * im.height());
}

// Compares squared distances in RGB space, so no root is needed and alpha plays no part. With dist
// 28 the limit is 784: a colour 16 off in every channel (3 * 256 = 768) is near, one 17 off in
// every channel (867) is not.
bool near(QRgb c, QRgb target, int dist)
{
    const int dr = qRed(c) - qRed(target), dg = qGreen(c) - qGreen(target), db = qBlue(c) - qBlue(target);
    return dr * dr + dg * dg + db * db <= dist * dist;
}

bool is_black(QRgb c)
{
    return qRed(c) == 0 && qGreen(c) == 0 && qBlue(c) == 0;
}

// The share of pixels that differ between two frames at the same position. The loops run over a's
// size, so b must be at least as large. Both are brought to RGB32 first, so a difference in format
// or alpha does not count as a change.
double changed_share(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            n += x.pixel(c, r) != y.pixel(c, r) ? 1 : 0;
    return double(n) / (x.width() * x.height());
}

}  // namespace

// Most cases build an overlay with shown(), which leaves its timers alone, and pick the moment to
// draw with frame_at(), so a picture depends on the shader time and not on the clock. Cases about
// the overlay's life call show_overlay() instead, which starts the timers, and hold the overlay in
// a QPointer because it deletes itself at the end.
class TestGlShaderOverlay : public QObject {
    Q_OBJECT

    // A shown overlay widget of a fixed size, without the timers running.
    static ShaderOverlay* shown(const QString& effect, const QString& shader_dir = {})
    {
        // The caller owns the result. Callers read gl_error() and has_program() as soon as this
        // returns, so the shader folder has to be set before show() leads to the shaders being
        // loaded.
        auto* ov = new ShaderOverlay(nullptr, effect, 8);
        ov->set_shader_dir(shader_dir);
        ov->resize(480, 240);
        ov->show();
        // Without an exposed window the frames mean nothing, so the overlay is deleted here and
        // the caller's QVERIFY on the null pointer fails the case.
        if (!QTest::qWaitForWindowExposed(ov, testenv::HANG_MS)) {
            delete ov;
            return nullptr;
        }
        return ov;
    }

    // grabFramebuffer() renders the frame at once, so the new time is in the picture without a
    // turn of the event loop.
    static QImage frame_at(ShaderOverlay* ov, double t)
    {
        ov->set_shader_time(t);
        return ov->grabFramebuffer();
    }

    static void tick(ShaderOverlay* ov) { ov->_tick(); }

    // Reads a uniform back from the linked program, so it shows what the last drawn frame was
    // given: call frame_at() first. The overlay must have a program, as _program is used without a
    // check. A name the program does not have gives -1.
    static float uniform(ShaderOverlay* ov, const char* name, int component)
    {
        ov->makeCurrent();
        // Room for a vec2; a scalar uniform fills only the first element, so component must be 0
        // for it and 0 or 1 for a vec2.
        float v[2] = {-1.0f, -1.0f};
        const GLint loc = ov->_program->uniformLocation(name);
        if (loc >= 0)
            ov->_gl->glGetUniformfv(ov->_program->programId(), loc, v);
        ov->doneCurrent();
        return loc >= 0 ? v[component] : -1.0f;
    }

private slots:
    void init() { testenv::fresh(); }

    // The second call must answer from the stored result: two questions, but one probe run.
    void probeTrueAndCached()
    {
        QVERIFY(shader_overlay::gl_available());
        QVERIFY(shader_overlay::gl_available());
        QCOMPARE(shader_overlay::probe_runs(), 1);
    }

    // A row fills either effect or cpu and leaves the other empty. "sunset" stands for a theme
    // that has no effect of its own and falls back to theme_default; "rain" is an animation that
    // exists only on the CPU side.
    void makeOverlayPrefersShaders_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("effect");  // empty: the CPU overlay
        QTest::addColumn<QString>("cpu");
        QTest::newRow("theme nord") << "theme" << "nord" << "theme_nord" << "";
        QTest::newRow("theme without effect") << "theme" << "sunset" << "theme_default" << "";
        QTest::newRow("matrix") << "matrix" << "default" << "matrix" << "";
        QTest::newRow("wave") << "wave" << "default" << "wave" << "";
        QTest::newRow("space") << "space" << "default" << "space" << "";
        QTest::newRow("rain has no shader") << "rain" << "default" << "" << "rain";
    }

    void makeOverlayPrefersShaders()
    {
        QFETCH(QString, setting);
        QFETCH(QString, theme);
        QFETCH(QString, effect);
        QFETCH(QString, cpu);
        // The configuration carries only the theme; the setting goes straight to make_overlay().
        // The theme matters for the rows whose setting is "theme", where it picks the effect.
        Config cfg(testenv::root() + QStringLiteral("/config.yaml"));
        cfg.set(QStringLiteral("theme"), theme);
        std::unique_ptr<overlay_life::Overlay> ov(burnin::make_overlay(nullptr, setting, 5, &cfg));
        if (effect.isEmpty()) {
            auto* c = dynamic_cast<BurninOverlay*>(ov.get());
            QVERIFY(c);
            QCOMPARE(c->animation(), cpu);
        } else {
            // Drawn by a child process (tst_gl_overlay_process), which shows
            // a ShaderOverlay of the effect.
            auto* s = dynamic_cast<ShaderOverlayProcess*>(ov.get());
            QVERIFY(s);
            QCOMPARE(s->effect(), effect);
            QCOMPARE(s->duration_seconds(), 5);
            // The process overlay only names the effect, so a ShaderOverlay is built here to check
            // that the name is known and not replaced by a fallback. It is never shown; its
            // requested format can be read without a context.
            ShaderOverlay drawn(nullptr, effect, 5);
            QCOMPARE(drawn.effect().name, effect);
            QCOMPARE(drawn.format().swapInterval(), 1);
            QCOMPARE(drawn.format().majorVersion(), 4);
        }
    }

    // The rows come from the list of effects itself, so an effect added there is tested without a
    // change here.
    void everyEffectDrawsAndMoves_data()
    {
        QTest::addColumn<QString>("effect");
        for (const QString& e : shader_overlay::EFFECTS())
            QTest::newRow(qPrintable(e)) << e;
    }

    void everyEffectDrawsAndMoves()
    {
        QFETCH(QString, effect);
        std::unique_ptr<ShaderOverlay> ov(shown(effect));
        QVERIFY(ov);
        QVERIFY2(ov->gl_error().isEmpty(), qPrintable(ov->gl_error()));
        QVERIFY(ov->has_program());
        // Matrix is the one effect that draws characters from an atlas; for the others an atlas
        // would be wasted work.
        QCOMPARE(ov->has_atlas(), effect == QLatin1String("matrix"));
        const QImage a = frame_at(ov.get(), 1.0);
        const QImage b = frame_at(ov.get(), 2.5);
        // The grabbed image is in device pixels, so this size holds at a device pixel ratio of 1.
        QCOMPARE(a.size(), QSize(480, 240));
        // A pixel counts as lit when its brightest channel is above 12, which leaves out
        // near-black backgrounds. More than a fifth of the frame, 23040 pixels, has to be lit.
        const double lit = share(a, [](QRgb c) { return qMax(qRed(c), qMax(qGreen(c), qBlue(c))) > 12; });
        QVERIFY2(lit > 0.2, qPrintable(QString::number(lit)));
        QVERIFY(share(a, [](QRgb c) { return qAlpha(c) == 255; }) == 1.0);
        // The two frames are 1.5 s of shader time apart; an effect that ignored iTime would give
        // equal frames and a share of 0.
        const double moved = changed_share(a, b);
        QVERIFY2(moved > 0.2, qPrintable(QString::number(moved)));
    }

    void themeEffectsWearTheirColours_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QList<QRgb>>("colours");
        QTest::newRow("default") << "theme_default" << QList<QRgb>{qRgb(0x60, 0xc0, 0xff), qRgb(0xff, 0x90, 0x40), qRgb(0x25, 0x20, 0x40)};
        QTest::newRow("nord") << "theme_nord" << QList<QRgb>{qRgb(0x88, 0xc0, 0xd0), qRgb(0x2e, 0x34, 0x40)};
        QTest::newRow("carbon") << "theme_carbon" << QList<QRgb>{qRgb(0x33, 0xb1, 0xff), qRgb(0x16, 0x16, 0x16)};
        QTest::newRow("abyss") << "theme_abyss" << QList<QRgb>{qRgb(0x3f, 0xd0, 0xff), qRgb(0x0a, 0x10, 0x20)};
    }

    // An effect may show a colour only at some moments, so the best share over four times counts
    // for each colour. The limit of 0.005 is 576 of the 115200 pixels.
    void themeEffectsWearTheirColours()
    {
        QFETCH(QString, effect);
        QFETCH(QList<QRgb>, colours);
        std::unique_ptr<ShaderOverlay> ov(shown(effect));
        QVERIFY(ov);
        // Over a few moments, each of the theme's colours covers part of the screen.
        QList<double> best(colours.size(), 0.0);
        for (double t : {0.5, 1.7, 3.1, 4.4}) {
            const QImage img = frame_at(ov.get(), t);
            for (int i = 0; i < colours.size(); ++i)
                best[i] = qMax(best[i], share(img, [&](QRgb c) { return near(c, colours[i], 28); }));
        }
        // qRgb() sets the alpha byte to 0xff; the mask drops it so that the message reads #60c0ff
        // and not #ff60c0ff.
        for (int i = 0; i < colours.size(); ++i)
            QVERIFY2(best[i] > 0.005, qPrintable(QStringLiteral("#%1: %2").arg(colours[i] & 0xffffff, 6, 16, QLatin1Char('0')).arg(best[i])));
    }

    // What reaches the screen is the effect: the overlay's frames are
    // composed into its window (without a context shared process-wide).
    void framesReachTheScreen()
    {
        // Unlike matrixIsGreen(), which reads the overlay's own framebuffer, this case grabs the
        // screen, so it also covers the step from the framebuffer to the window.
        std::unique_ptr<ShaderOverlay> ov(shown(QStringLiteral("matrix")));
        QVERIFY(ov);
        // The grab below takes the 480x240 pixels at the screen's top left corner, so the overlay
        // has to lie exactly there.
        ov->move(0, 0);
        ov->set_shader_time(2.0);
        ov->update();
        QImage screen;
        // Each call takes a new grab and leaves it in screen, so the check after the wait looks at
        // the last picture tried.
        auto green = [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 480, 240).toImage();
            return share(screen, [](QRgb c) { return qGreen(c) > 80 && qGreen(c) > qRed(c) && qGreen(c) > qBlue(c); });
        };
        QTRY_VERIFY(green() > 0.02);
        // No pixel may have red or blue more than 4 above green: (4, 0, 0) still passes, (5, 0, 0)
        // does not. Anything else showing in the grabbed area, such as a coloured desktop, would
        // fail it.
        QCOMPARE(share(screen, [](QRgb c) { return qRed(c) > qGreen(c) + 4 || qBlue(c) > qGreen(c) + 4; }), 0.0);
    }

    void matrixIsGreen()
    {
        std::unique_ptr<ShaderOverlay> ov(shown(QStringLiteral("matrix")));
        QVERIFY(ov);
        const QImage img = frame_at(ov.get(), 2.0);
        const double green = share(img, [](QRgb c) { return qGreen(c) > 80 && qGreen(c) > qRed(c) && qGreen(c) > qBlue(c); });
        QVERIFY2(green > 0.02, qPrintable(QString::number(green)));
        QCOMPARE(share(img, [](QRgb c) { return qRed(c) > qGreen(c) + 4 || qBlue(c) > qGreen(c) + 4; }), 0.0);
    }

    // Runs twice: in this process at the screen's own ratio, then in a child at ratio 2, started
    // at the end of the case.
    void uniformsPerEffect()
    {
        std::unique_ptr<ShaderOverlay> m(shown(QStringLiteral("matrix")));
        QVERIFY(m);
        // The uniforms get their values while a frame is drawn. 0.25 is exact in binary, so iTime
        // can be compared as a float without rounding trouble.
        frame_at(m.get(), 0.25);
        const double dpr = m->devicePixelRatioF();
        QCOMPARE(uniform(m.get(), "iResolution", 0), float(480 * dpr));
        QCOMPARE(uniform(m.get(), "iResolution", 1), float(240 * dpr));
        QCOMPARE(uniform(m.get(), "iTime", 0), 0.25f);
        QCOMPARE(uniform(m.get(), "uCell", 0), float(18.0 * dpr));
        QCOMPARE(uniform(m.get(), "uNumChars", 0), 50.0f);
        // The child stops here; going on, it would start a child of its own, and so on without
        // end. Its cell is 18 * 2 = 36 device pixels wide.
        if (qgetenv("ZANDREL_GL_DPR_CHILD") == "1") {
            QCOMPARE(dpr, 2.0);
            QCOMPARE(uniform(m.get(), "uCell", 0), 36.0f);
            return;
        }
        // The wave has no atlas and its program no atlas uniforms.
        std::unique_ptr<ShaderOverlay> w(shown(QStringLiteral("wave")));
        QVERIFY(w);
        frame_at(w.get(), 0.25);
        QVERIFY(!w->has_atlas());
        // -1 is what uniform() returns for a name the program lacks.
        QCOMPARE(uniform(w.get(), "uCell", 0), -1.0f);
        QCOMPARE(uniform(w.get(), "iResolution", 0), float(480 * dpr));

        // At a device pixel ratio of 2 the sizes are in device pixels.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZANDREL_GL_DPR_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        testenv::OwnedProcess child;
        child.setProcessEnvironment(env);
        // Merged channels put the child's whole test log into the failure message below.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The function name as argument makes the child run this case alone.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("uniformsPerEffect")});
        QVERIFY(child.waitForFinished(testenv::HANG_MS));
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
    }

    // The time grows by 0.016 for each tick and not by the clock: 62 * 0.016 = 0.992. The overlay
    // is never shown, so no context is needed; the tolerance covers the rounding of the repeated
    // additions.
    void timeAdvancesByFixedSteps()
    {
        ShaderOverlay ov(nullptr, QStringLiteral("wave"));
        for (int i = 0; i < 62; ++i)
            tick(&ov);
        QVERIFY(std::abs(ov.shader_time() - 0.992) < 1e-9);
    }

    // An unknown name is no error: the overlay takes the matrix effect whole, including its need
    // for an atlas.
    void unknownEffectRunsTheMatrix()
    {
        ShaderOverlay ov(nullptr, QStringLiteral("lava"));
        QCOMPARE(ov.effect().name, QStringLiteral("matrix"));
        QVERIFY(ov.effect().needs_atlas);
    }

    void missingFragmentShaderGivesBlackAndClosesOnTime()
    {
        // A shader folder with everything but matrix.frag.
        const QString dir = testenv::root() + QStringLiteral("/shaders");
        QVERIFY(QDir().mkpath(dir));
        const QString src = datadirs::pro_dir() + QStringLiteral("/shaders/fullscreen.vert");
        QVERIFY(QFile::copy(src, dir + QStringLiteral("/fullscreen.vert")));

        std::unique_ptr<ShaderOverlay> still(shown(QStringLiteral("matrix"), dir));
        QVERIFY(still);
        QVERIFY(still->gl_error().contains(QLatin1String("matrix.frag")));
        QVERIFY(!still->has_program());
        const QImage img = frame_at(still.get(), 1.0);
        QCOMPARE(share(img, is_black), 1.0);
        still.reset();

        // The same overlay run through its life still closes on time: when
        // its close timer (the duration's) fires, with its frames stopped.
        overlay_life::Timings t = test_overlays::fast_timings();
        // A second of duration lasts 200 ms here, so the duration of 1 gives the close timer the
        // interval of 200 checked below.
        t.ms_per_second = 200;
        QPointer<ShaderOverlay> ov = new ShaderOverlay(nullptr, QStringLiteral("matrix"), 1, t);
        ov->set_shader_dir(dir);
        bool faded_out = false;
        bool frames_stopped = false;
        // Both facts are noted while the timer fires, because once ov is null its timers are gone
        // and can no longer be asked.
        connect(&ov->close_timer(), &QTimer::timeout, this, [&] {
            faded_out = true;
            frames_stopped = !ov->frame_timer().isActive();
        });
        ov->show_overlay();
        QVERIFY(ov->close_timer().isActive());
        QVERIFY(ov->close_timer().isSingleShot());
        QCOMPARE(ov->close_timer().interval(), 200);
        QTRY_VERIFY(ov.isNull());
        QVERIFY(faded_out);
        QVERIFY(frames_stopped);
    }

    void brokenShaderGivesBlack_data()
    {
        QTest::addColumn<QString>("broken");  // the file that does not compile
        QTest::newRow("fragment") << "wave.frag";
        QTest::newRow("vertex") << "fullscreen.vert";
    }

    // One file is broken and the other is the real one, so each row tests a failure in a single
    // shader stage. Both stages must end in the same kind of message and a black picture.
    void brokenShaderGivesBlack()
    {
        QFETCH(QString, broken);
        const QString dir = testenv::root() + QStringLiteral("/shaders");
        QVERIFY(QDir().mkpath(dir));
        for (const QString& f : {QStringLiteral("fullscreen.vert"), QStringLiteral("wave.frag")}) {
            if (f == broken)
                QVERIFY(testenv::write_file(dir + QLatin1Char('/') + f, "#version 330 core\nvoid main() { oops }\n"));
            else
                QVERIFY(QFile::copy(datadirs::pro_dir() + QStringLiteral("/shaders/") + f, dir + QLatin1Char('/') + f));
        }
        std::unique_ptr<ShaderOverlay> ov(shown(QStringLiteral("wave"), dir));
        QVERIFY(ov);
        // This prefix is 20 characters long, so the size check that follows asks for at least one
        // character of the compiler's own text.
        QVERIFY2(ov->gl_error().startsWith(QLatin1String("shader link failed: ")), qPrintable(ov->gl_error()));
        // The compiler's complaint is in the message.
        QVERIFY2(ov->gl_error().size() > 20, qPrintable(ov->gl_error()));
        QVERIFY(!ov->has_program());
        QCOMPARE(share(frame_at(ov.get(), 1.0), is_black), 1.0);
    }

    void keyPressDismisses()
    {
        overlay_life::Timings timings = test_overlays::fast_timings();
        timings.ms_per_second = 1000;  // 8 s on screen, short fades
        QPointer<ShaderOverlay> ov = new ShaderOverlay(nullptr, QStringLiteral("space"), 8, timings);
        ov->show_overlay();
        QVERIFY(QTest::qWaitForWindowExposed(ov.data(), testenv::HANG_MS));
        // Waits until the frame timer has moved the time on; otherwise the later check that the
        // time stands still would prove nothing.
        QTRY_VERIFY(ov && ov->shader_time() > 0.0);
        QVERIFY(!ov->closing());
        QTest::keyClick(ov.data(), Qt::Key_Space);
        // The key only starts the fade-out, so the overlay must still exist here.
        QVERIFY(ov);
        QVERIFY(ov->closing());
        const double t = ov->shader_time();
        // A second input during the fade must not restart anything. Handling the click can run
        // events that end the short fade, hence the check of ov before it is used again.
        QTest::mouseClick(ov.data(), Qt::LeftButton);
        if (ov)
            QCOMPARE(ov->shader_time(), t);  // the picture stands still
        QTRY_VERIFY(ov.isNull());
    }
};

// The theme key is registered before any case runs, because makeOverlayPrefersShaders() sets it
// through a Config.
int main(int argc, char** argv)
{
    testenv::prepare();
    config::register_key(QStringLiteral("theme"), QStringLiteral("default"), config::text_shorter_than(64));
    gl_format::configure_default_gl_format();
    QApplication app(argc, argv);
    TestGlShaderOverlay tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_gl_shader_overlay.moc"
