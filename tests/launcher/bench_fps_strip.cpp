// Cost of the status band's updates on the offscreen platform: a frame-rate
// update with its repaint, and the one-second ambient line when it did not
// change. Prints figures; asserts nothing.
//
//   build/tests/bench_fps_strip [updates]
#include "support/testenv.h"

#include "launcher/fps_strip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <ctime>
#include <functional>

namespace {

double process_cpu_us()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

void report(const char* what, int n, const std::function<void(int)>& step)
{
    const double cpu0 = process_cpu_us();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        step(i);
    std::printf("  %-52s %8.1f us wall, %8.1f us CPU\n", what, double(t.nsecsElapsed()) / 1000.0 / n,
                (process_cpu_us() - cpu0) / n);
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();  // a fresh temporary home, offscreen
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;

    QWidget window;
    window.resize(1920, 480);
    auto* strip = new FpsStrip(&window, QString());
    strip->set_band_height(60);
    strip->set_max_fps(144);
    window.show();
    QImage img(strip->size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] { strip->render(&img, QPoint(), QRegion(), QWidget::DrawChildren); };
    for (int i = 0; i < 200; ++i) {  // warm up fonts and a full graph
        strip->update_fps(130 + i % 7, 131, 90);
        paint();
    }

    std::printf("status band 1920x60, offscreen, %d updates (mean per update)\n", n);
    report("update_fps, same colours, no paint", n, [&](int i) { strip->update_fps(130 + i % 9, 131 + i % 3, 90); });
    report("update_fps, same colours, whole band painted", n, [&](int i) {
        strip->update_fps(130 + i % 9, 131 + i % 3, 90);
        paint();
    });
    report("update_fps, 'now' colour flips each time", n,
           [&](int i) { strip->update_fps(i % 2 ? 140 : 100, 131, 90); });
    report("update_ambient, line unchanged", n, [&](int) { strip->update_ambient("14:32  ·  Tue 17 Dec"); });
    return 0;
}
