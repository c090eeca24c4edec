// The floor of the widget stack: a minimal Qt widget program that repaints
// exactly the rectangles another program repainted, at the same moments,
// replayed from a damage_log recording. What it costs is what Qt's repaint
// pass, the flush to X and the timer wake-ups cost without any of our own
// painting. Not a test: scripts/measure-cpu.sh --floor runs it.
//
//   DISPLAY=:n build/tests/bench_floor LOG [warm-up seconds]
//
// Shows a frameless window over the whole screen, waits the warm-up
// (default 3 s), replays the log's frames (rectangles whose time stamps lie
// within 2 ms of each other are one frame), each filled in a colour that
// alternates per frame, and prints one line:
//   floor <cpu %> of one core over <s> s, <frames> frames, <rects> rects, <Mpx> Mpx
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

struct Frame {
    qint64 ms = 0;  // from the first frame
    QRegion region;
};

std::vector<Frame> read_log(const QString& path, long long* rects)
{
    std::vector<Frame> frames;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return frames;
    qint64 first = -1, frame_at = -1;
    std::vector<QRect> pending;
    auto close_frame = [&] {
        if (pending.empty())
            return;
        Frame fr;
        fr.ms = frame_at - first;
        for (const QRect& r : pending)
            fr.region += r;
        frames.push_back(std::move(fr));
        pending.clear();
    };
    while (!f.atEnd()) {
        const QList<QByteArray> parts = f.readLine().simplified().split(' ');
        if (parts.size() != 5)
            continue;
        const qint64 t = parts[0].toLongLong();
        const QRect r(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
        if (first < 0)
            first = t;
        if (frame_at < 0 || t - frame_at > 2) {
            close_frame();
            frame_at = t;
        }
        pending.push_back(r);
        ++*rects;
    }
    close_frame();
    return frames;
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
    int frame = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPainter p(this);
        const QColor c = frame % 2 ? QColor(0x1a, 0x1a, 0x2e) : QColor(0x22, 0x22, 0x3a);
        for (const QRect& r : e->region())
            p.fillRect(r, c);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_floor LOG [warm-up seconds]\n");
        return 2;
    }
    long long rects = 0;
    const std::vector<Frame> frames = read_log(QString::fromLocal8Bit(argv[1]), &rects);
    const int warmup_ms = int((argc > 2 ? std::atof(argv[2]) : 3.0) * 1000);
    if (frames.empty()) {
        std::printf("floor: no frames in %s\n", argv[1]);
        return 1;
    }
    double pixels = 0;
    for (const Frame& f : frames)
        for (const QRect& r : f.region)
            pixels += double(r.width()) * r.height();

    Floor w;
    w.setGeometry(QGuiApplication::primaryScreen()->geometry());
    w.show();

    QElapsedTimer clock;
    size_t next = 0;
    double cpu0 = 0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    auto arm = [&] {
        if (next >= frames.size()) {
            const double cpu = cpu_seconds() - cpu0;
            const double wall = double(clock.nsecsElapsed()) / 1e9;
            std::printf("floor %.2f %% of one core over %.1f s, %zu frames, %lld rects, %.1f Mpx\n",
                        cpu / wall * 100, wall, frames.size(), rects, pixels / 1e6);
            std::fflush(stdout);
            app.quit();
            return;
        }
        timer.start(int(std::max<qint64>(0, frames[next].ms - clock.elapsed())));
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // Every frame that is due (a late wake-up merges them, as in the
        // program that was recorded).
        while (next < frames.size() && frames[next].ms <= now) {
            ++w.frame;
            w.update(frames[next].region);
            ++next;
        }
        arm();
    });
    QTimer::singleShot(warmup_ms, [&] {
        clock.start();
        cpu0 = cpu_seconds();
        arm();
    });
    return app.exec();
}
