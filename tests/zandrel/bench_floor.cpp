// The floor of the widget stack: a minimal Qt widget program that repaints
// exactly the rectangles another program repaints, as it repaints them. What
// it costs is what Qt's repaint pass, the flush to X and the wake-ups cost
// without any of our own painting. Not a test: scripts/measure-cpu.sh
// --floor runs it on a display of its own beside the dashboard, fed live by
// damage_log on the dashboard's display, so both run in the same minute
// under the same load.
//
//   damage_log - | DISPLAY=:n build/tests/bench_floor
//
// Shows a frameless window over the whole screen and reads "ms x y w h"
// lines (damage_log's) from standard input; each rectangle is repainted as
// soon as it arrives, filled in a colour that alternates per repaint (the
// rectangles of one frame arrive together and Qt merges them into one
// repaint pass). On SIGUSR1 it prints one line for the time since the last
// SIGUSR1 (or the start) and starts counting again:
//   floor <cpu %> of one core over <s> s, <frames> frames, <rects> rects, <Mpx> Mpx
// It ends when its input ends.
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_report_pipe[2] = {-1, -1};

void on_usr1(int)
{
    const char c = 1;
    (void)!::write(g_report_pipe[1], &c, 1);
}

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class Floor : public QWidget {
public:
    Floor() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    long long frames = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        ++frames;
        QPainter p(this);
        const QColor c = frames % 2 ? QColor(0x1a, 0x1a, 0x2e) : QColor(0x22, 0x22, 0x3a);
        for (const QRect& r : e->region())
            p.fillRect(r, c);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (::pipe2(g_report_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    std::signal(SIGUSR1, on_usr1);

    Floor w;
    w.setGeometry(QGuiApplication::primaryScreen()->geometry());
    w.show();

    long long rects = 0;
    double pixels = 0;
    QElapsedTimer clock;
    clock.start();
    double cpu0 = cpu_seconds();
    long long frames0 = 0;

    QSocketNotifier report(g_report_pipe[0], QSocketNotifier::Read);
    QObject::connect(&report, &QSocketNotifier::activated, [&] {
        char buf[64];
        while (::read(g_report_pipe[0], buf, sizeof buf) > 0) {
        }
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        std::printf("floor %.2f %% of one core over %.1f s, %lld frames, %lld rects, %.1f Mpx\n",
                    (cpu_seconds() - cpu0) / wall * 100, wall, w.frames - frames0, rects, pixels / 1e6);
        std::fflush(stdout);
        clock.restart();
        cpu0 = cpu_seconds();
        frames0 = w.frames;
        rects = 0;
        pixels = 0;
    });

    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0) {
                app.quit();
                return;
            }
            if (n < 0)
                break;
            pending.append(buf, n);
        }
        qsizetype start = 0;
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n', start)) {
            const QList<QByteArray> parts = pending.mid(start, nl - start).simplified().split(' ');
            start = nl + 1;
            if (parts.size() != 5)
                continue;
            const QRect r(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
            w.update(r);
            ++rects;
            pixels += double(r.width()) * r.height();
        }
        pending.remove(0, start);
    });
    return app.exec();
}
