// Cost of the Pro dashboard's two one-second timers on each fixture host:
// the gauge area's refresh (clocks, usage, fans, power, network, RAM rows
// with the DIMM temperatures) and the window's idle tick (ambient line and
// DIMM temperatures), each alone and with the repaint it causes, on the
// offscreen platform with the window at 1920x480. Median CPU time of the
// process, and the files and directories one call opens under the host
// root. Prints figures; asserts nothing.
//
//   build/tests/bench_pro_dashboard [calls]
//
// With `frames` it runs the dashboard's animation instead, as the live
// program runs it: every 60 frames a sensor reading and the gauge area's
// refresh that comes with it, with the values moving as scripts/drive-values.py
// moves them (jump4, jumpall or drift), and each frame one step of the
// window's animation clock (when its timer would wake it) followed by Qt's
// repaint pass. It prints CPU time per frame and the clock's wake-ups a
// second; for instruction counts run it under valgrind --tool=callgrind
// --collect-atstart=no --toggle-collect='*bench_frame*' and divide by the
// frames.
//
//   build/tests/bench_pro_dashboard frames [frames] [WxH] [jump4|jumpall|drift]
#include "support/opencount.h"
#include "support/testenv.h"

#include "launcher/hooks.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_window.h"
#include "zandrel/animclock.h"
#include "zandrel/config.h"
#include "zandrel/sensor.h"
#include "zandrel/registry.h"
#include "zandrel/tray.h"
#include "zandrel_pro/hwinfo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

double cpu_now_us()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

struct Figure {
    double median_us = 0;
    int files = 0;
    int dirs = 0;
};

Figure measure(const QString& root, int n, const std::function<void()>& call)
{
    call();  // caches
    Figure f;
    opencount::start(root.toStdString());
    call();
    opencount::stop();
    f.files = opencount::files();
    f.dirs = opencount::dirs();
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        const double t0 = cpu_now_us();
        call();
        times.push_back(cpu_now_us() - t0);
    }
    std::sort(times.begin(), times.end());
    f.median_us = times[times.size() / 2];
    return f;
}

void run(const QString& host, const QString& backend, int n)
{
    const QString root = testenv::use_host(host);
    hwinfo::Caches::instance().reset();
    Config config(testenv::root() + QStringLiteral("/config.yaml"));
    config.set(QStringLiteral("tray_warning_shown"), true);
    config.set(QStringLiteral("gpu_backend"), backend);
    config.set(QStringLiteral("gpu_card"), QStringLiteral("card0"));

    // The machine's readers, but the memory inventory from a fixed answer:
    // the probe would run dmidecode.
    ProReaders readers = ProReaders::system();
    readers.ram_summary = [] { return QStringLiteral("2×32 GB (64 GB) DDR5-6000 (G Skill Intl)"); };
    readers.ram_modules = [] {
        return QStringList{"32GB DDR5-6000 G.Skill F5-6000J3040G32G CL30",
                           "32GB DDR5-6000 G.Skill F5-6000J3040G32G CL30"};
    };
    std::unique_ptr<ProWindow> w(registry::build<ProWindow>(config, QIcon(), readers));
    w->resize(1920, 480);
    w->show();
    QElapsedTimer waited;
    waited.start();
    while (w->pro_gauge_area()->ram_modules().isEmpty() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ProGaugeArea* area = w->pro_gauge_area();

    const Figure refresh = measure(root, n, [&] { area->_refresh_clocks(); });
    const Figure refresh_paint = measure(root, n, [&] {
        area->_refresh_clocks();
        QApplication::processEvents();
    });
    const Figure tick = measure(root, n, [&] { w->_tick_idle(); });
    const Figure tick_paint = measure(root, n, [&] {
        w->_tick_idle();
        QApplication::processEvents();
    });
    std::printf("%-13s backend %-6s\n", qPrintable(host), qPrintable(backend));
    auto line = [](const char* what, const Figure& f) {
        std::printf("  %-34s median CPU %7.1f us  files opened %2d  directories listed %d\n", what, f.median_us,
                    f.files, f.dirs);
    };
    line("gauge area refresh", refresh);
    line("gauge area refresh + repaint", refresh_paint);
    line("idle tick", tick);
    line("idle tick + repaint", tick_paint);
}

// The window with its reading handler within reach.
class FramesWindow : public ProWindow {
public:
    using ProWindow::ProWindow;
    using ProWindow::_on_reading;
    // The readings come from the benchmark alone: the sensor thread's, which
    // come by the wall clock, would make two runs differ.
    void quiet_sensor()
    {
        if (_worker)
            QObject::disconnect(_worker, nullptr, this, nullptr);
    }
};

// Values moved as scripts/drive-values.py moves the fixture's files: a
// fixed sequence per case.
struct Values {
    quint32 seed = 1;
    double cpu_t = 45, gpu_t = 50, gpu_f = 40, cpu_u = 20, mem = 40, vram = 30;
    double cpu_fan_rpm = 1200, gpu_usage = 30, cpu_mhz = 3600, gpu_mhz = 1800, gpu_w = 120;
    double rx_bytes = 9823456789.0, tx_bytes = 812345678.0;

    int below(int n)
    {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(n));
    }
    double nudge(double v, double step, double lo, double hi)
    {
        return std::clamp(v + (below(int(2 * step) + 1) - step), lo, hi);
    }
    void next(const QString& kind)
    {
        if (kind == QLatin1String("drift")) {
            cpu_t = nudge(cpu_t, 2, 30, 95);
            gpu_t = nudge(gpu_t, 2, 30, 95);
            cpu_fan_rpm = nudge(cpu_fan_rpm, 60, 400, 3000);
            gpu_f = nudge(gpu_f, 2, 0, 100);
            vram = nudge(vram, 0.4, 1, 100);
            cpu_u = nudge(cpu_u, 3, 2, 60);
            mem = nudge(mem, 0.1, 1, 100);
            cpu_mhz = nudge(cpu_mhz, 50, 800, 5000);
            gpu_mhz = nudge(gpu_mhz, 50, 300, 2500);
            gpu_usage = nudge(gpu_usage, 3, 0, 100);
            rx_bytes += below(327671);
            tx_bytes += below(32768);
            return;
        }
        cpu_t = 35 + below(50);
        gpu_t = 35 + below(50);
        cpu_fan_rpm = 500 + below(2500);
        gpu_f = below(100);
        vram = below(100);
        if (kind == QLatin1String("jumpall")) {
            cpu_u = below(100);
            mem = below(100);
            cpu_mhz = 800 + below(4200);
            gpu_mhz = 300 + below(2200);
            gpu_usage = below(100);
            rx_bytes += below(50000000);
            tx_bytes += below(5000000);
        }
    }
};

// One frame of the measured run, a function of its own so that
// callgrind can count it alone: valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*bench_frame*'.
__attribute__((noinline)) void bench_frame(const std::function<void(int)>& step, int i)
{
    step(i);
}

int frames_main(int frames, const QString& size, const QString& kind)
{
    const QString host = QStringLiteral("ryzen-radeon");
    testenv::use_host(host);
    testenv::mark_notices_seen();  // nothing covers the gauges
    hwinfo::Caches::instance().reset();
    Config config(testenv::root() + QStringLiteral("/config.yaml"));
    config.set(QStringLiteral("tray_warning_shown"), true);
    config.set(QStringLiteral("gpu_backend"), QStringLiteral("amdgpu"));
    config.set(QStringLiteral("gpu_card"), QStringLiteral("card0"));
    config.set(QStringLiteral("poll_ms"), 60000);  // the readings come from here
    config.set(QStringLiteral("net_iface"), QStringLiteral("enp14s0"));

    // The network counters in a folder of their own, rewritten each second.
    QTemporaryDir net_root;
    QDir().mkpath(net_root.path() + QStringLiteral("/proc/net"));
    Values v;
    double now = 1000.0;
    auto write_net = [&] {
        QFile f(net_root.path() + QStringLiteral("/proc/net/dev"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QStringLiteral("Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
                                   "enp14s0: %1 7016754 0 0 0 0 0 0 %2 580246 0 0 0 0 0 0\n")
                        .arg(qlonglong(v.rx_bytes))
                        .arg(qlonglong(v.tx_bytes))
                        .toLatin1());
    };
    write_net();

    ProReaders readers = ProReaders::system();
    readers.ram_summary = [] { return QStringLiteral("2×32 GB (64 GB) DDR5-6000 (G Skill Intl)"); };
    readers.ram_modules = [] {
        return QStringList{"32GB DDR5-6000 G.Skill F5-6000J3040G32G CL30",
                           "32GB DDR5-6000 G.Skill F5-6000J3040G32G CL30"};
    };
    readers.cpu_freq_mhz = [&] { return v.cpu_mhz; };
    readers.gpu_clock_mhz = [&](const hwinfo::GpuChoice&) { return v.gpu_mhz; };
    readers.gpu_usage_percent = [&](const hwinfo::GpuChoice&) { return v.gpu_usage; };
    readers.cpu_fan = [&] { return hwinfo::CpuFanSpeed{v.cpu_fan_rpm, reading::UNAVAILABLE}; };
    readers.gpu_fan_percent = [&](const hwinfo::GpuChoice&) { return v.gpu_f; };
    readers.gpu_power_w = [&](const hwinfo::GpuChoice&) { return v.gpu_w; };
    readers.make_net_sampler = [&] {
        return std::make_unique<net_io::NetSampler>(net_root.path(), [&] { return now; });
    };

    const QStringList wh = size.split(QLatin1Char('x'));
    const QSize window_size(wh.value(0).toInt(), wh.value(1).toInt());
    std::unique_ptr<FramesWindow> w(registry::build<FramesWindow>(config, QIcon(), readers));
    w->resize(window_size);
    w->show();
    QElapsedTimer waited;
    waited.start();
    // The start's values fetched off the GUI thread (the memory inventory,
    // the first module temperatures) are in before the frames are counted.
    while (!w->pro_gauge_area()->start_values_in() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    w->quiet_sensor();
    ProGaugeArea* area = w->pro_gauge_area();
    area->set_clock([&] { return now; });
    area->_refresh_clocks();  // its rhythm on the benchmark's clock from here on
    // The clock on the benchmark's time, a frame every 16 ms; it is woken
    // as its timer would wake it.
    AnimationClock* clock = AnimationClock::of(w.get());
    qint64 now_ms = 0;
    clock->set_time([&] { return now_ms; });
    long long wakes = 0;

    const std::function<void(int)> step = [&](int i) {
        now_ms = qint64(i) * AnimationClock::INTERVAL_MS;
        if (i % 60 == 0) {
            now += 1.0;
            v.next(kind);
            write_net();
            SensorReading r;
            r.cpu_t = v.cpu_t;
            r.gpu_t = v.gpu_t;
            r.gpu_f = v.gpu_f;
            r.cpu_u = v.cpu_u;
            r.mem = v.mem;
            r.gpu_vram = v.vram;
            // The window's idle tick is left out: its clock line changes
            // with the wall clock's minute (bench_pro_dashboard without
            // `frames` measures it).
            w->_on_reading(r);
        }
        if (clock->running() && now_ms >= clock->wakes_at()) {
            clock->wake();
            ++wakes;
        }
        QCoreApplication::sendPostedEvents();
    };
    for (int i = 0; i < 240; ++i)
        step(i);  // caches, layouts, the first glides
    wakes = 0;
    const double cpu0 = cpu_now_us();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < frames; ++i)
        bench_frame(step, 240 + i);
    std::printf("Pro dashboard %s, offscreen, %s, %d frames: %8.1f us wall, %8.1f us CPU per frame, "
                "%.1f wake-ups of the animation clock a second\n",
                qPrintable(size), qPrintable(kind), frames, double(t.nsecsElapsed()) / 1000.0 / frames,
                (cpu_now_us() - cpu0) / frames, double(wakes) * AnimationClock::FPS / frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    testenv::prepare();
    hooks::register_pro_keys();
    tray::available = [] { return false; };
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "frames")
        return frames_main(argc > 2 ? std::max(10, std::atoi(argv[2])) : 600,
                           argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("1920x480"),
                           argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("jump4"));
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    std::printf("Pro dashboard timers, offscreen 1920x480, median of %d calls\n", n);
    run(QStringLiteral("intel-nvidia"), QStringLiteral("auto"), n);
    run(QStringLiteral("ryzen-radeon"), QStringLiteral("amdgpu"), n);
    run(QStringLiteral("intel-laptop"), QStringLiteral("intel"), n);
    return 0;
}
