#pragma once
// The core's sampling loop: SensorWorker reads the CPU temperature (from the
// configured source), CPU load, RAM use and one GPU reader's three values
// every poll_ms on its own thread and emits them as one SensorReading.
#include "zandrel/gpu_reader.h"
#include "zandrel/reading.h"
#include "zandrel/sysmetrics.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class Config;
class QTimer;

// One reading: six values, always in this order. A value the machine did
// not give (no sensor, no GPU reader, a failed read) is unavailable
// (reading.h); consumers test it with reading::available().
struct SensorReading {
    double cpu_t = reading::UNAVAILABLE;     // CPU temperature °C, smoothed
    double gpu_t = reading::UNAVAILABLE;     // GPU temperature °C
    double gpu_f = reading::UNAVAILABLE;     // GPU fan % (or GPU load % on a fanless AMD card)
    double cpu_u = reading::UNAVAILABLE;     // CPU usage %, smoothed
    double mem = reading::UNAVAILABLE;       // RAM in use %
    double gpu_vram = reading::UNAVAILABLE;  // VRAM in use %
};
Q_DECLARE_METATYPE(SensorReading)

namespace sensor {

// The entry `source` (the cpu_temp_source setting) selects among the
// temperature chips, or nullptr (the reading is then unavailable):
//  "chip/label"  the chip's first entry with exactly that label;
//  "chip"        the chip's first entry;
//                either naming nothing present (a sensor gone, a value cut
//                short such as "coretemp/Pack") falls through to the
//                automatic choice, and `fell_back` (when given) says so;
//  "auto", ""    the first of vendor::cpu_temp_chips() (coretemp, k10temp,
//                zenpower) with entries: its
//                first entry whose label contains "package" (any case),
//                else its first entry; failing those, the first entry of the
//                first chip with entries that may be the CPU's (not
//                vendor::is_non_cpu_temp_chip).
const sysmetrics::TempEntry* pick_cpu_temp(const std::vector<sysmetrics::TempChip>& chips, const QString& source,
                                           bool* fell_back = nullptr);

// A window of the newest samples, at most `capacity` of them.
class Window {
public:
    explicit Window(int capacity) : _capacity(capacity < 1 ? 1 : capacity) {}
    void push(double v);
    // The arithmetic mean; unavailable when empty.
    double mean() const;
    // A window of capacity n holding the newest n of these samples.
    Window resized(int n) const;
    void clear() { _values.clear(); }
    int capacity() const { return _capacity; }
    const std::deque<double>& values() const { return _values; }

private:
    int _capacity;
    std::deque<double> _values;
};

}  // namespace sensor

class SensorWorker : public QObject {
    Q_OBJECT
public:
    // On the GUI thread: keeps the store, creates both windows with capacity
    // smooth_n. The default factory is vendor::make_gpu_reader and the
    // default metrics reader reads the host root.
    explicit SensorWorker(Config& config, QObject* parent = nullptr);
    SensorWorker(Config& config, GpuReaderFactory factory, std::unique_ptr<sysmetrics::Reader> metrics,
                 QObject* parent = nullptr);
    ~SensorWorker() override;

    // Milliseconds of a monotonic clock (for tests; the default is
    // QElapsedTimer's clock).
    void set_clock(std::function<qint64()> now_ms);

    // How long a resolved CPU temperature input is trusted before the hwmon
    // listing is read again. Only a resolution whose read succeeded is kept:
    // after a failed read the listing is read again at every poll until the
    // input that failed is back, or until it has been gone this long (the
    // sensor has then really changed and the new choice is kept).
    static constexpr qint64 CPU_SOURCE_REFRESH_MS = 60000;

    const sensor::Window& cpu_t_buf() const { return _cpu_t_buf; }
    const sensor::Window& cpu_u_buf() const { return _cpu_u_buf; }

public slots:
    // Runs on the worker thread when it starts (connect QThread::started).
    void start();
    void stop();
    void set_interval(int ms);
    void set_smooth_n(int n);
    void reset_cpu_buf();

signals:
    void reading(SensorReading reading);
    void gpu_ready(bool found, const QString& fan_label);

private slots:
    // One poll (timer and the extra first shot).
    void _poll();

private:
    double _cpu_temp();

    Config& _config;
    GpuReaderFactory _factory;
    std::unique_ptr<sysmetrics::Reader> _metrics;
    std::function<qint64()> _now_ms;
    QTimer* _timer = nullptr;
    QTimer* _first_shot = nullptr;
    std::unique_ptr<GpuReader> _gpu_reader;
    bool _stopped = false;
    sensor::Window _cpu_t_buf;
    sensor::Window _cpu_u_buf;

    // The CPU temperature source resolved from the last hwmon listing.
    bool _cpu_resolved = false;
    QString _cpu_source;     // cpu_temp_source it was resolved for
    QByteArray _cpu_input;   // the chosen tempN_input, encoded
    qint64 _cpu_resolved_at = 0;
    // The input whose read failed, while it stays away, and since when.
    QByteArray _cpu_lost_input;
    qint64 _cpu_lost_at = 0;
    // A missing CPU temperature has been reported (once until it is back).
    bool _cpu_t_missing_said = false;
    // The source whose falling back to the automatic choice was reported
    // (once: a sensor that fails now and then is not reported each time).
    QString _cpu_fallback_said;
};
