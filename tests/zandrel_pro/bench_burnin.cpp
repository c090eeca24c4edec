// Mean time to draw one burn-in frame at 1920 x 480: every CPU animation
// (drawn into an image, as the overlay's paint does) and, when OpenGL 4.1
// core is usable, every shader effect. Also counts the heap allocations of
// a CPU frame once the per-size state and the glyph cache are built.
//
// With --live (on a display: xcb under Xvfb) it runs the CPU overlay itself
// for each animation, as the scheduler shows it on the screen (fade-in, the
// duration, fade-out, close), and prints the CPU time of the whole process
// (every thread) over that run in cores, and the frames painted:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x480x24" build/tests/bench_burnin --live [seconds [names]]
#include "support/testenv.h"

#include "zandrel_pro/burnin_overlay.h"
#include "zandrel_pro/gl_format.h"
#include "zandrel_pro/shader_overlay.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

namespace {

std::atomic<long long> g_allocs{0};

}  // namespace

void* operator new(std::size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const QSize SIZE(1920, 480);

void bench_cpu(const QString& name, const QString& shots)
{
    BurninOverlay ov(nullptr, name);
    QImage img(SIZE, QImage::Format_RGB32);
    QPainter p(&img);
    for (int i = 0; i < 300; ++i)  // build the state, fill the glyph cache
        ov.render_frame(p, SIZE);
    const int frames = 300;
    const long long a0 = g_allocs.load();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        ov.render_frame(p, SIZE);
    const double ms = t.nsecsElapsed() / 1e6 / frames;
    const double allocs = double(g_allocs.load() - a0) / frames;
    p.end();
    std::printf("cpu    %-14s %8.3f ms/frame   %6.2f heap allocations/frame   glyph cache %d\n",
                qPrintable(name), ms, allocs, ov.glyph_cache_size());
    if (!shots.isEmpty())
        img.save(shots + QStringLiteral("/burnin-cpu-%1.png").arg(name));
}

class BenchShader : public ShaderOverlay {
public:
    using ShaderOverlay::ShaderOverlay;
    using ShaderOverlay::paintGL;
};

void bench_shader(const QString& effect, const QString& shots)
{
    auto* ov = new BenchShader(nullptr, effect, 8);
    ov->setAttribute(Qt::WA_DeleteOnClose, false);
    ov->resize(SIZE);
    ov->show();
    if (!QTest::qWaitForWindowExposed(ov, testenv::HANG_MS)) {
        std::printf("shader %-14s window not exposed\n", qPrintable(effect));
        delete ov;
        return;
    }
    ov->makeCurrent();
    QOpenGLFunctions* f = ov->context()->functions();
    for (int i = 0; i < 5; ++i)
        ov->paintGL();
    f->glFinish();
    const int frames = 60;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        ov->set_shader_time(1.0 + i * ShaderOverlay::TICK_SECONDS);
        ov->paintGL();
        f->glFinish();
    }
    const double ms = t.nsecsElapsed() / 1e6 / frames;
    const char* renderer = reinterpret_cast<const char*>(f->glGetString(GL_RENDERER));
    std::printf("shader %-14s %8.3f ms/frame   (%s)\n", qPrintable(effect), ms, renderer ? renderer : "?");
    ov->doneCurrent();
    if (!shots.isEmpty() && effect == QLatin1String("theme_nord")) {
        ov->set_shader_time(2.0);
        ov->grabFramebuffer().save(shots + QStringLiteral("/burnin-shader-%1.png").arg(effect));
    }
    delete ov;
}

double process_cpu_s()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Counts the overlay's paint events.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

void live_cpu(const QString& name, int seconds)
{
    QPointer<BurninOverlay> ov = new BurninOverlay(nullptr, name, seconds);
    PaintCounter counter;
    ov->installEventFilter(&counter);
    const double cpu0 = process_cpu_s();
    QElapsedTimer t;
    t.start();
    ov->show_overlay();
    while (ov && t.elapsed() < (seconds + 5) * 1000)
        QTest::qWait(50);
    const double wall = double(t.nsecsElapsed()) / 1e9;
    const double cpu = process_cpu_s() - cpu0;
    std::printf("live   %-14s %6.2f cores over %5.2f s, %4d frames painted\n", qPrintable(name), cpu / wall, wall,
                counter.paints);
    std::fflush(stdout);
    delete ov;
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();
    gl_format::configure_default_gl_format();
    QApplication app(argc, argv);
    QString shots;
    const QStringList args = app.arguments();
    const int i = args.indexOf(QStringLiteral("--screenshots"));
    if (i >= 0 && i + 1 < args.size())
        shots = args.at(i + 1);

    const int live = args.indexOf(QStringLiteral("--live"));
    if (live >= 0) {
        const int seconds = live + 1 < args.size() ? std::max(1, args.at(live + 1).toInt()) : 8;
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        std::printf("burn-in CPU overlay on a %dx%d screen, platform %s, %d s each\n", screen.width(), screen.height(),
                    qPrintable(QGuiApplication::platformName()), seconds);
        QStringList names = args.mid(live + 2);
        if (names.isEmpty())
            names = {QStringLiteral("matrix"), QStringLiteral("rain"), QStringLiteral("wave")};
        for (const QString& name : names)
            live_cpu(name, seconds);
        return 0;
    }
    std::printf("burn-in frame at %dx%d on platform %s\n", SIZE.width(), SIZE.height(),
                qPrintable(QGuiApplication::platformName()));
    for (const QString& name : {QStringLiteral("matrix"), QStringLiteral("rain"), QStringLiteral("wave")})
        bench_cpu(name, shots);
    if (!shader_overlay::gl_available()) {
        std::printf("shader: OpenGL 4.1 core not available on this platform, skipped\n");
        return 0;
    }
    for (const QString& e : shader_overlay::EFFECTS())
        bench_shader(e, shots);
    return 0;
}
