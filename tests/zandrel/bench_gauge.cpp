// Paint benchmark: mean time to paint one frame of a 300×300 gauge on the
// offscreen platform. Prints figures; asserts nothing.
//
//   build/tests/bench_gauge [frames]
#include "zandrel/config.h"
#include "zandrel/gauge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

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

Figures mean_us(Gauge& g, QImage& img, int frames, bool cold, Config& cfg)
{
    const double cpu0 = process_cpu_us();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i) {
        g.set_value(i % 2 ? 80 : 20);
        g._tick();  // a moving frame
        if (cold)   // a colour change rebuilds the static layer
            cfg.set("tick_color", i % 2 ? "#3d3860" : "#3d3861");
        img.fill(Qt::transparent);
        g.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    }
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

    Config cfg;
    Gauge g("CPU Temp", "°C", 0, 100, "#ff4060", cfg, gauge::TEMP_WARM, gauge::TEMP_HOT, 0, gauge::TEMP_CRIT);
    g.resize(300, 300);
    QImage img(300, 300, QImage::Format_ARGB32_Premultiplied);
    mean_us(g, img, 50, false, cfg);  // warm up fonts and caches

    const Figures cached = mean_us(g, img, frames, false, cfg);
    const Figures uncached = mean_us(g, img, frames / 4, true, cfg);
    std::printf("gauge frame 300x300, offscreen, %d frames (mean per frame)\n", frames);
    std::printf("  animation frame (static layer cached): %8.1f us wall, %8.1f us CPU\n", cached.wall_us,
                cached.cpu_us);
    std::printf("  frame with the static layer redrawn:   %8.1f us wall, %8.1f us CPU\n", uncached.wall_us,
                uncached.cpu_us);
    return 0;
}
