#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/sensor.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

using sysmetrics::TempChip;
using sysmetrics::TempEntry;

namespace {

// A GPU reader that records on which threads it is used.
struct FakeGpu : GpuReader {
    struct Log {
        std::atomic<int> stats{0};
        std::atomic<int> shutdowns{0};
        std::atomic<bool> off_thread{false};
        QThread* thread = nullptr;
    };
    explicit FakeGpu(Log& log) : _log(log) { _log.thread = QThread::currentThread(); }
    void check() { if (QThread::currentThread() != _log.thread) _log.off_thread = true; }
    GpuStats stats() override { check(); ++_log.stats; return {70.0, 40.0, 12.5}; }
    bool has_fan() override { check(); return true; }
    void shutdown() override { check(); ++_log.shutdowns; }
    Log& _log;
};

// A host tree whose CPU temperature and /proc/stat each case rewrites.
struct Host {
    QString root;
    explicit Host(const QString& r) : root(r)
    {
        testenv::write_file(root + "/sys/class/hwmon/hwmon1/name", "k10temp\n");
        testenv::write_file(root + "/sys/class/hwmon/hwmon1/temp1_label", "Tctl\n");
        testenv::write_file(root + "/proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\n");
        set_temp(0);
        set_stat(0, 0);
    }
    void set_temp(double c, int hwmon = 1, int index = 1) const
    {
        testenv::write_file(QStringLiteral("%1/sys/class/hwmon/hwmon%2/temp%3_input").arg(root).arg(hwmon).arg(index),
                            QByteArray::number(qint64(c * 1000)) + "\n");
    }
    // Another chip (hwmon2: a drive "nvme", a Super-I/O "nct6798") at `c`
    // °C beside the CPU's.
    void add_chip(const QString& name, double c) const
    {
        testenv::write_file(root + "/sys/class/hwmon/hwmon2/name", name.toUtf8() + "\n");
        set_temp(c, 2);
    }
    // Cumulative busy and idle jiffies.
    void set_stat(qint64 busy, qint64 idle) const
    {
        testenv::write_file(root + "/proc/stat",
                            "cpu  " + QByteArray::number(busy) + " 0 0 " + QByteArray::number(idle) + " 0 0 0 0 0 0\n");
    }
};

void poll(SensorWorker& w)
{
    QVERIFY(QMetaObject::invokeMethod(&w, "_poll", Qt::DirectConnection));
}

SensorReading last(const QSignalSpy& spy)
{
    return spy.last().at(0).value<SensorReading>();
}

}  // namespace

class TestSensor : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Config> _config;

    std::unique_ptr<SensorWorker> worker(const Host& host, GpuReaderFactory factory = nullptr)
    {
        return std::make_unique<SensorWorker>(*_config, std::move(factory),
                                              std::make_unique<sysmetrics::Reader>(host.root));
    }
    // A worker on the clock `now`, without smoothing.
    std::unique_ptr<SensorWorker> clocked_worker(const Host& host, const qint64& now)
    {
        auto w = worker(host);
        w->set_clock([&now] { return now; });
        w->set_smooth_n(1);
        return w;
    }

private slots:
    void init()
    {
        testenv::fresh();
        _config = std::make_unique<Config>(testenv::root() + "/config.yaml");
    }
    void cleanup() { _config.reset(); }

    void cpu_source_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("expected");  // -1: nothing chosen
        QTest::newRow("chip/label") << "ryzen-radeon" << "k10temp/Tctl" << 65.25;
        // A source that names nothing present gives way to the automatic
        // choice (a value cut short as well as a sensor gone).
        QTest::newRow("chip/unknown label: auto") << "ryzen-radeon" << "k10temp/Tdie" << 65.25;
        QTest::newRow("unknown chip/label: auto") << "ryzen-radeon" << "zenpower/Tdie" << 65.25;
        QTest::newRow("torn label: auto") << "intel-nvidia" << "coretemp/Pack" << 58.0;
        QTest::newRow("other chip/label") << "ryzen-radeon" << "amdgpu/junction" << 61.0;
        QTest::newRow("bare chip") << "ryzen-radeon" << "nct6798" << 34.0;
        QTest::newRow("absent bare chip: auto") << "ryzen-radeon" << "nct6775" << 65.25;
        QTest::newRow("auto without package label") << "ryzen-radeon" << "auto" << 65.25;
        QTest::newRow("empty is auto") << "ryzen-radeon" << "" << 65.25;
        QTest::newRow("auto takes Package id 0") << "intel-nvidia" << "auto" << 58.0;
        QTest::newRow("coretemp core") << "intel-nvidia" << "coretemp/Core 8" << 54.0;
        QTest::newRow("laptop auto") << "intel-laptop" << "auto" << 51.0;
    }
    void cpu_source()
    {
        QFETCH(QString, host);
        QFETCH(QString, source);
        QFETCH(double, expected);
        const auto chips = sysmetrics::Reader(testenv::host(host)).temperatures();
        const TempEntry* e = sensor::pick_cpu_temp(chips, source);
        QCOMPARE(e ? e->current : -1.0, expected);
    }

    void cpu_source_synthetic()
    {
        // A drive, a GPU or an ACPI zone never stands in for the CPU.
        const std::vector<TempChip> no_cpu_chip{{"acpitz", {{"", 30.0, {}}}}, {"nvme", {{"Composite", 40.0, {}}}},
                                                {"amdgpu", {{"edge", 50.0, {}}}}};
        QVERIFY(!sensor::pick_cpu_temp(no_cpu_chip, "auto"));
        const std::vector<TempChip> super_io{{"nvme", {{"Composite", 40.0, {}}}}, {"nct6798", {{"CPUTIN", 45.0, {}}}}};
        QCOMPARE(sensor::pick_cpu_temp(super_io, "auto")->current, 45.0);
        const std::vector<TempChip> order{{"zenpower", {{"Tdie", 50.0, {}}}}, {"coretemp", {}},
                                          {"k10temp", {{"Tctl", 60.0, {}}, {"CPU PACKAGE", 70.0, {}}}}};
        QCOMPARE(sensor::pick_cpu_temp(order, "auto")->current, 70.0);  // k10temp before zenpower
        QCOMPARE(sensor::pick_cpu_temp(order, "coretemp")->current, 70.0);  // empty chip: auto
        const std::vector<TempChip> slash{{"a/b", {{"c", 1.0, {}}}}};
        QCOMPARE(sensor::pick_cpu_temp(slash, "a/b/c")->current, 1.0);  // split at the last "/"
        QVERIFY(!sensor::pick_cpu_temp({}, "auto"));
    }

    void window_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("resize");
        QTest::addColumn<QList<double>>("kept");
        QTest::newRow("keeps newest") << 3 << 3 << QList<double>{3, 4, 5};
        QTest::newRow("shrink") << 5 << 2 << QList<double>{4, 5};
        QTest::newRow("grow") << 2 << 4 << QList<double>{4, 5};
    }
    void window()
    {
        QFETCH(int, capacity);
        QFETCH(int, resize);
        QFETCH(QList<double>, kept);
        sensor::Window w(capacity);
        for (double v : {1.0, 2.0, 3.0, 4.0, 5.0})
            w.push(v);
        const sensor::Window r = w.resized(resize);
        QCOMPARE(QList<double>(r.values().begin(), r.values().end()), kept);
        QCOMPARE(r.capacity(), resize);
    }

    // smooth_n 5: the first cpu_t is the raw value, the sixth the mean of
    // the last five; set_smooth_n and reset_cpu_buf act on the windows.
    void smoothing()
    {
        _config->set("smooth_n", 5);
        Host host(testenv::root() + "/host");
        auto w = worker(host);
        QSignalSpy spy(w.get(), &SensorWorker::reading);
        qint64 busy = 0, idle = 0;
        for (int i = 1; i <= 6; ++i) {
            host.set_temp(10.0 * i);
            busy += i;  // raw usage i * 10 %
            idle += 10 - i;
            host.set_stat(busy, idle);
            poll(*w);
            if (i == 1) {
                QCOMPARE(last(spy).cpu_t, 10.0);
                QCOMPARE(last(spy).cpu_u, 10.0);
            }
        }
        QCOMPARE(last(spy).cpu_t, 40.0);  // 20..60
        QCOMPARE(last(spy).cpu_u, 40.0);
        QCOMPARE(last(spy).mem, 75.0);
        QVERIFY(!reading::available(last(spy).gpu_t));  // no GPU reader
        QVERIFY(!reading::available(last(spy).gpu_f));
        QVERIFY(!reading::available(last(spy).gpu_vram));

        w->set_smooth_n(2);
        QCOMPARE(QList<double>(w->cpu_t_buf().values().begin(), w->cpu_t_buf().values().end()),
                 (QList<double>{50.0, 60.0}));
        QCOMPARE(w->cpu_u_buf().values().size(), size_t(2));

        w->reset_cpu_buf();
        host.set_temp(90.0);
        busy += 10;  // raw usage 100 %
        host.set_stat(busy, idle);
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 90.0);
        QCOMPARE(last(spy).cpu_u, 80.0);  // (60 + 100) / 2
    }

    // The hwmon listing is read again when the source changes, when the
    // chosen input fails, and once a minute; otherwise only the chosen
    // input is read.
    void cpu_source_is_cached()
    {
        Host host(testenv::root() + "/host");
        host.set_temp(50.0);
        qint64 now = 0;
        auto w = worker(host);
        w->set_clock([&] { return now; });
        QSignalSpy spy(w.get(), &SensorWorker::reading);
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 50.0);

        // A coretemp chip appears: the auto rule prefers it, but only from
        // the next listing on.
        testenv::write_file(host.root + "/sys/class/hwmon/hwmon0/name", "coretemp\n");
        host.set_temp(40.0, 0);
        w->reset_cpu_buf();
        now += 59000;
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 50.0);
        now += 1000;
        w->reset_cpu_buf();
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 40.0);

        // A new source is resolved at once.
        _config->set("cpu_temp_source", "k10temp/Tctl");
        w->reset_cpu_buf();
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 50.0);

        // The chosen input fails: the listing is read again (no entry left
        // of the source), and the automatic choice stands in.
        QFile::remove(host.root + "/sys/class/hwmon/hwmon1/temp1_input");
        w->reset_cpu_buf();
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 40.0);
        // Without any CPU sensor left the temperature is unavailable, not 0.
        QFile::remove(host.root + "/sys/class/hwmon/hwmon0/temp1_input");
        w->reset_cpu_buf();
        now += SensorWorker::CPU_SOURCE_REFRESH_MS;
        poll(*w);
        QVERIFY(!reading::available(last(spy).cpu_t));
    }

    // A source cut short in the settings file ("coretemp/Package id 0" torn
    // to "coretemp/Pack") names nothing present: the automatic choice gives
    // the temperature, one line says so over many polls, and the setting
    // keeps what it holds until the user picks another source.
    void torn_source_falls_back_to_auto()
    {
        testenv::use_host("intel-nvidia");
        _config->set("cpu_temp_source", "coretemp/Pack");
        qint64 now = 0;
        SensorWorker w(*_config, nullptr, std::make_unique<sysmetrics::Reader>(testenv::host("intel-nvidia")));
        w.set_clock([&now] { return now; });
        w.set_smooth_n(1);
        QSignalSpy spy(&w, &SensorWorker::reading);
        testenv::StderrCapture err;
        for (int i = 0; i < 3; ++i) {
            poll(w);
            now += SensorWorker::CPU_SOURCE_REFRESH_MS;
        }
        QCOMPARE(last(spy).cpu_t, 58.0);  // Package id 0, as "auto" reads it
        QCOMPARE(err.text(), QStringLiteral("[Zandrel] CPU temperature source \"coretemp/Pack\" names no sensor "
                                            "present: the automatic choice is used.\n"));
        QCOMPARE(_config->get("cpu_temp_source"), ConfigValue("coretemp/Pack"));
    }

    // A failed read of the chosen input is never cached: the sensor that
    // comes back is read at the next poll, whether the source names it or the
    // automatic choice found it. Meanwhile the automatic choice (also for a
    // source that names the sensor away) falls back on another chip that may
    // be the CPU's (a Super-I/O chip), never on a drive: with only the drive
    // left the temperature is unavailable.
    void transient_failure_recovers_data()
    {
        const double na = reading::UNAVAILABLE;
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("other_chip");
        QTest::addColumn<int>("failed_polls");
        QTest::addColumn<double>("while_failed");
        QTest::newRow("explicit, one poll") << "k10temp/Tctl" << "nct6798" << 1 << 40.0;
        QTest::newRow("explicit, three polls") << "k10temp/Tctl" << "nct6798" << 3 << 40.0;
        QTest::newRow("explicit, only a drive left") << "k10temp/Tctl" << "nvme" << 2 << na;
        QTest::newRow("auto, one poll") << "auto" << "nct6798" << 1 << 40.0;
        QTest::newRow("auto, three polls") << "auto" << "nct6798" << 3 << 40.0;
        QTest::newRow("auto, only a drive left") << "auto" << "nvme" << 2 << na;
    }
    void transient_failure_recovers()
    {
        QFETCH(QString, source);
        QFETCH(QString, other_chip);
        QFETCH(int, failed_polls);
        QFETCH(double, while_failed);
        Host host(testenv::root() + "/host");
        host.add_chip(other_chip, 40.0);
        host.set_temp(50.0);
        _config->set("cpu_temp_source", source);
        qint64 now = 0;
        auto w = clocked_worker(host, now);
        QSignalSpy spy(w.get(), &SensorWorker::reading);
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 50.0);

        const QString input = host.root + "/sys/class/hwmon/hwmon1/temp1_input";
        QVERIFY(QFile::rename(input, input + ".away"));
        for (int i = 0; i < failed_polls; ++i) {
            now += 1000;
            poll(*w);
            QCOMPARE(last(spy).cpu_t, while_failed);
        }
        QVERIFY(QFile::rename(input + ".away", input));
        now += 1000;
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 50.0);

        // Recovered and cached again: a new chip is seen only at the next
        // listing, a minute later.
        testenv::write_file(host.root + "/sys/class/hwmon/hwmon0/name", "coretemp\n");
        host.set_temp(30.0, 0);
        host.set_temp(55.0);
        now += 1000;
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 55.0);
    }

    // A sensor that stays away is replaced for good once the minute is over.
    void lost_sensor_settles_after_a_minute()
    {
        Host host(testenv::root() + "/host");
        host.add_chip("nct6798", 40.0);
        host.set_temp(50.0);
        qint64 now = 0;
        auto w = clocked_worker(host, now);
        QSignalSpy spy(w.get(), &SensorWorker::reading);
        poll(*w);
        QFile::remove(host.root + "/sys/class/hwmon/hwmon1/temp1_input");
        now += 1000;
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 40.0);
        now += SensorWorker::CPU_SOURCE_REFRESH_MS;
        poll(*w);  // settles on the drive
        QCOMPARE(last(spy).cpu_t, 40.0);
        host.set_temp(50.0);  // back, but the other chip's input is trusted now
        now += 1000;
        poll(*w);
        QCOMPARE(last(spy).cpu_t, 40.0);
    }

    void gpu_backends_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("gpu_t");
        QTest::addColumn<double>("gpu_f");
        const double na = reading::UNAVAILABLE;
        QTest::newRow("auto without NVML") << "ryzen-radeon" << "auto" << "card0" << false << "GPU Fan" << na << na;
        QTest::newRow("auto with NVML") << "intel-nvidia" << "auto" << "card0" << true << "GPU Fan" << 63.0 << 41.0;
        QTest::newRow("nvml") << "intel-nvidia" << "nvml" << "card0" << true << "GPU Fan" << 63.0 << 41.0;
        QTest::newRow("amdgpu with fan") << "ryzen-radeon" << "amdgpu" << "card0" << true << "GPU Fan" << 54.0
                                         << 1200.0 / 3300.0 * 100.0;
        QTest::newRow("amdgpu fanless") << "ryzen-radeon" << "amdgpu" << "card1" << true << "GPU Load" << 45.0 << 3.0;
        QTest::newRow("intel integrated") << "intel-laptop" << "intel" << "card0" << true << "GPU Fan" << na << na;
        QTest::newRow("amdgpu, no such card") << "intel-laptop" << "amdgpu" << "card9" << true << "GPU Load" << na
                                              << na;
    }
    void gpu_backends()
    {
        QFETCH(QString, host);
        QFETCH(QString, backend);
        QFETCH(QString, card);
        QFETCH(bool, found);
        QFETCH(QString, label);
        QFETCH(double, gpu_t);
        QFETCH(double, gpu_f);
        testenv::use_host(host);
        _config->set("gpu_backend", backend);
        _config->set("gpu_card", card);
        _config->set("poll_ms", 60000);
        SensorWorker w(*_config);
        QSignalSpy ready(&w, &SensorWorker::gpu_ready);
        QSignalSpy readings(&w, &SensorWorker::reading);
        w.start();
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready[0][0].toBool(), found);
        QCOMPARE(ready[0][1].toString(), label);
        QCOMPARE(readings.size(), 0);
        poll(w);
        QCOMPARE(last(readings).gpu_t, gpu_t);
        QCOMPARE(last(readings).gpu_f, gpu_f);
        QVERIFY(last(readings).cpu_t > 0.0);  // the host's CPU sensor
        QVERIFY(last(readings).mem > 0.0);
        w.stop();
    }

    // A virtual machine: no CPU temperature sensor, no GPU the readers
    // know; those values are unavailable, load and memory are real.
    void virtual_machine()
    {
        testenv::use_host("vm");
        _config->set("poll_ms", 60000);
        SensorWorker w(*_config);
        QSignalSpy ready(&w, &SensorWorker::gpu_ready);
        QSignalSpy readings(&w, &SensorWorker::reading);
        w.start();
        QCOMPARE(ready[0][0].toBool(), false);
        poll(w);
        const SensorReading r = last(readings);
        QVERIFY(!reading::available(r.cpu_t));
        for (double v : {r.gpu_t, r.gpu_f, r.gpu_vram})
            QVERIFY(!reading::available(v));
        QVERIFY(reading::available(r.cpu_u));
        QCOMPARE(r.mem, sysmetrics::round1((8130472.0 - 6598112.0) / 8130472.0 * 100.0));
        w.stop();
    }

    // A stop before the first poll cancels it: the reader is shut down and
    // never read afterwards.
    void stop_cancels_the_first_poll()
    {
        testenv::use_host("ryzen-radeon");
        FakeGpu::Log log;
        SensorWorker w(*_config, [&](const QString&, int, const QString&) { return std::make_unique<FakeGpu>(log); },
                       nullptr);
        QSignalSpy readings(&w, &SensorWorker::reading);
        w.start();
        w.stop();
        QTest::qWait(600);
        QCOMPARE(readings.size(), 0);
        QCOMPARE(log.stats.load(), 0);
        QCOMPARE(log.shutdowns.load(), 1);
        w.stop();
        QCOMPARE(log.shutdowns.load(), 1);
    }

    // On its own thread: the first reading 400 ms after the start, the
    // timer's every poll_ms; a blocking queued stop, quit and wait end it
    // cleanly, and the GPU reader lives on the sensor thread only. The times
    // are the timers' own (looked at on the thread right after the start,
    // before any of them can fire), never a machine's speed.
    void runs_on_a_thread()
    {
        testenv::use_host("ryzen-radeon");
        FakeGpu::Log log;
        QThread thread;
        auto* w = new SensorWorker(*_config, [&](const QString&, int, const QString&) {
            return std::make_unique<FakeGpu>(log);
        }, nullptr);
        w->moveToThread(&thread);
        connect(&thread, &QThread::started, w, &SensorWorker::start);
        // Connected after start, so it runs right after it, on the thread.
        struct Timer {
            int interval;
            bool single_shot;
            bool active;
        };
        QList<Timer> timers;
        connect(&thread, &QThread::started, w, [&] {
            for (const QTimer* t : w->findChildren<QTimer*>())
                timers << Timer{t->interval(), t->isSingleShot(), t->isActive()};
        });
        QSignalSpy ready(w, &SensorWorker::gpu_ready);
        QList<SensorReading> got;
        connect(w, &SensorWorker::reading, this, [&](SensorReading r) { got << r; });
        thread.start();
        QTRY_VERIFY(got.size() >= 2);
        QVERIFY(QMetaObject::invokeMethod(w, "stop", Qt::BlockingQueuedConnection));
        thread.quit();
        QVERIFY(thread.wait(testenv::HANG_MS));
        const qsizetype n = got.size();
        QCoreApplication::processEvents();
        QCOMPARE(got.size(), n);

        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready[0][0].toBool(), true);
        QCOMPARE(ready[0][1].toString(), QStringLiteral("GPU Fan"));
        // The first poll once, 400 ms after the start; then every poll_ms.
        QCOMPARE(timers.size(), 2);
        std::sort(timers.begin(), timers.end(), [](const Timer& a, const Timer& b) { return a.interval < b.interval; });
        QCOMPARE(timers[0].interval, 400);
        QVERIFY(timers[0].single_shot && timers[0].active);
        QCOMPARE(timers[1].interval, int(_config->get("poll_ms").to_int()));
        QVERIFY(!timers[1].single_shot && timers[1].active);
        QCOMPARE(got[0].gpu_t, 70.0);
        QCOMPARE(got[0].gpu_vram, 12.5);
        QCOMPARE(got[0].cpu_t, 65.25);
        QCOMPARE(log.shutdowns.load(), 1);
        QCOMPARE(log.thread, &thread);
        QVERIFY(!log.off_thread);
        delete w;
    }
};

ZANDREL_TEST_MAIN(TestSensor)
#include "tst_sensor.moc"
