// Paint benchmark of the arc gauge on the offscreen platform. Prints
// figures; asserts nothing.
//
//   build/tests/bench_gauge [frames] [image|one|six|jump]
//
// The second argument runs one part only (for instruction counts under
// valgrind --tool=callgrind: run two frame counts and divide the difference).
//
// 1. One 300×300 gauge rendered into an image: a moving frame with the
//    static layers cached, and one with them redrawn.
// 2. The core window's layout at 1920×1080 (window fill, gauge area, six
//    gauges in two rows): one moving gauge, then all six, each frame one
//    animation step followed by Qt's repaint pass over what changed. CPU
//    time counts every thread of the process, so work handed to Qt's thread
//    pool is included; the thread count shows whether the pool woke.
// 3. jump: as the live dashboard moves, four of the six gauges get a new
//    value (35..85, the same sequence every run) every 60 frames and glide to
//    rest; per frame of that second, including frames where nothing moves.
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

struct Figures {
    double wall_us;  // mean wall-clock time per frame
    double cpu_us;   // mean CPU time per frame, all threads of the process
};

double process_cpu_us()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

int thread_count()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

Figures single_render(Gauge& g, QImage& img, int frames, bool cold, Config& cfg)
{
    const double cpu0 = process_cpu_us();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        g.set_value(i % 2 ? 80 : 20);
        g._tick();  // a moving frame
        if (cold)   // a colour change rebuilds the static layers
            cfg.set("tick_color", i % 2 ? "#3d3860" : "#3d3861");
        img.fill(Qt::transparent);
        g.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return {double(t.nsecsElapsed()) / 1000.0 / frames, (process_cpu_us() - cpu0) / frames};
}

// The main window's own fill under its children.
class Backdrop : public QWidget {
public:
    explicit Backdrop(Config& cfg) : _cfg(cfg) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromString(_cfg.get(QStringLiteral("bg_color")).to_text()));
    }

private:
    Config& _cfg;
};

// Gauges glide between 20 and 80: a gauge that reached its target is sent to
// the other end, so every frame has the given gauges moving.
Figures window_frames(std::vector<Gauge*>& gauges, size_t moving, int frames)
{
    auto step = [&] {
        for (size_t i = 0; i < moving; ++i) {
            Gauge* g = gauges[i];
            if (std::abs(g->target() - g->shown()) <= 0.5)
                g->set_value(g->target() > 50 ? 20 : 80 - 3 * double(i));
            g->_tick();
        }
        // Deliver the update requests: one repaint pass over the dirty region.
        QCoreApplication::sendPostedEvents();
    };
    for (int i = 0; i < 60; ++i)
        step();  // warm up caches
    const double cpu0 = process_cpu_us();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        step();
    return {double(t.nsecsElapsed()) / 1000.0 / frames, (process_cpu_us() - cpu0) / frames};
}

// Four gauges jump to new values once a second (60 frames) and glide to rest.
Figures jump_frames(std::vector<Gauge*>& gauges, int frames)
{
    quint32 seed = 12345;
    auto next_value = [&] {
        seed = seed * 1103515245u + 12345u;
        return 35.0 + double((seed >> 16) % 5001) / 100.0;
    };
    auto step = [&](int i) {
        if (i % 60 == 0)
            for (size_t g = 0; g < 4; ++g)
                gauges[g]->set_value(next_value());
        for (size_t g = 0; g < 4; ++g)
            if (gauges[g]->animating())
                gauges[g]->_tick();
        QCoreApplication::sendPostedEvents();
    };
    for (int i = 0; i < 120; ++i)
        step(i);  // warm up caches
    const double cpu0 = process_cpu_us();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        step(i);
    return {double(t.nsecsElapsed()) / 1000.0 / frames, (process_cpu_us() - cpu0) / frames};
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;  // never the real home
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
    const QString part = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    Config cfg;
    if (part.isEmpty() || part == "image") {
        Gauge g("CPU Temp", "°C", 0, 100, "#ff4060", cfg, gauge::TEMP_WARM, gauge::TEMP_HOT, 0, gauge::TEMP_CRIT);
        g.resize(300, 300);
        QImage img(300, 300, QImage::Format_ARGB32_Premultiplied);
        single_render(g, img, 50, false, cfg);  // warm up fonts and caches
        const Figures cached = single_render(g, img, frames, false, cfg);
        const Figures uncached = single_render(g, img, frames / 4, true, cfg);
        std::printf("gauge frame 300x300 rendered into an image, offscreen, %d frames (mean per frame)\n", frames);
        std::printf("  moving frame (static layers cached):   %8.1f us wall, %8.1f us CPU\n", cached.wall_us,
                    cached.cpu_us);
        std::printf("  frame with the static layers redrawn:  %8.1f us wall, %8.1f us CPU\n", uncached.wall_us,
                    uncached.cpu_us);
        cfg.set("tick_color", "#3d3860");
    }

    // The core window's layout: margins 16, spacing 8, two rows of three.
    Backdrop window(cfg);
    auto* outer = new QHBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* area = new GaugeArea(cfg);
    area->init();
    auto* grid = new QGridLayout(area);
    grid->setSpacing(8);
    grid->setContentsMargins(16, 16, 16, 16);
    const struct {
        const char* title;
        const char* unit;
        const char* colour;
    } specs[] = {{"CPU Temp", "°C", "#ff4060"}, {"CPU Usage", "%", "#39ff14"}, {"RAM Usage", "%", "#a855f7"},
                 {"GPU Temp", "°C", "#ff7020"}, {"GPU Fan", "%", "#00c8ff"},   {"GPU VRAM", "%", "#00e5cc"}};
    std::vector<Gauge*> gauges;
    for (int i = 0; i < 6; ++i) {
        auto* g = new Gauge(QString::fromUtf8(specs[i].title), QString::fromUtf8(specs[i].unit), 0, 100,
                            QString::fromUtf8(specs[i].colour), cfg, 80.0, 95.0);
        grid->addWidget(g, i / 3, i % 3);
        gauges.push_back(g);
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);
    outer->addWidget(area, 1);
    window.resize(1920, 1080);
    window.show();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();

    if (part == "image")
        return 0;
    const int threads0 = thread_count();
    std::printf("window 1920x1080, six gauges %dx%d, offscreen, %d frames (mean per frame)\n", gauges[0]->width(),
                gauges[0]->height(), frames);
    if (part.isEmpty() || part == "one") {
        const Figures one = window_frames(gauges, 1, frames);
        std::printf("  one gauge moving:   %8.1f us wall, %8.1f us CPU\n", one.wall_us, one.cpu_us);
    }
    if (part.isEmpty() || part == "six") {
        const Figures six = window_frames(gauges, 6, frames);
        std::printf("  six gauges moving:  %8.1f us wall, %8.1f us CPU\n", six.wall_us, six.cpu_us);
    }
    if (part.isEmpty() || part == "jump") {
        const Figures jump = jump_frames(gauges, frames);
        std::printf("  four jumping once a second: %8.1f us wall, %8.1f us CPU\n", jump.wall_us, jump.cpu_us);
    }
    std::printf("  threads: %d before the frames, %d after\n", threads0, thread_count());
    return 0;
}
