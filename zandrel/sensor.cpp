/*
 * Chooses a CPU temperature sensor, smooths the CPU values and emits one SensorReading per poll.
 * start() creates the GPU reader and both timers, which then drive _poll(); stop() ends polling
 * and releases the reader. Each poll gets the temperature through _cpu_temp(), which reads a
 * remembered input file directly and goes back to the full sensor listing and pick_cpu_temp() when
 * that input is stale, has failed or belongs to another setting. CPU samples pass through a
 * Window, while GPU and memory values go out as read.
 */
#include "zandrel/sensor.h"

#include "zandrel/config.h"
#include "zandrel/diag.h"
#include "zandrel/gpu_sysfs.h"
#include "zandrel/hostroot.h"
#include "zandrel/vendor.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <numeric>

namespace sensor {

// The returned pointer points into `chips`, so it is valid only while the caller keeps that vector
// alive and unchanged.
const sysmetrics::TempEntry* pick_cpu_temp(const std::vector<sysmetrics::TempChip>& chips, const QString& source,
                                           bool* fell_back)
{
    if (fell_back)
        *fell_back = false;
    auto chip_named = [&](const QString& name) -> const sysmetrics::TempChip* {
        for (const auto& c : chips)
            if (c.name == name)
                return &c;
        return nullptr;
    };

    // A chosen source that names nothing present gives way to the
    // automatic choice; the setting keeps it for when it is back.
    const qsizetype slash = source.lastIndexOf(QLatin1Char('/'));
    // The split is at the last slash, so "a/b/c" means label "c" of chip "a/b". Reaching the end
    // of this branch covers both a missing chip and a present chip without that label.
    if (slash >= 0) {
        if (const auto* chip = chip_named(source.left(slash))) {
            const QString label = source.mid(slash + 1);
            for (const auto& e : chip->entries)
                if (e.label == label)
                    return &e;
        }
        if (fell_back)
            *fell_back = true;
    } else if (!source.isEmpty() && source != QLatin1String("auto")) {
        const auto* chip = chip_named(source);
        if (chip && !chip->entries.empty())
            return &chip->entries.front();
        if (fell_back)
            *fell_back = true;
    }
    // The order of the vendor list decides here, not the order in which the chips were found; a
    // listed chip without entries is passed over.
    for (const QString& name : vendor::cpu_temp_chips()) {
        const auto* chip = chip_named(name);
        if (!chip || chip->entries.empty())
            continue;
        for (const auto& e : chip->entries)
            if (e.label.contains(QLatin1String("package"), Qt::CaseInsensitive))
                return &e;
        return &chip->entries.front();
    }
    // A drive, radio, GPU or battery never stands in for the CPU: without a
    // chip that may be the CPU's the temperature is unavailable.
    for (const auto& c : chips)
        if (!c.entries.empty() && !vendor::is_non_cpu_temp_chip(c.name))
            return &c.entries.front();
    return nullptr;
}

void Window::push(double v)
{
    _values.push_back(v);
    // A loop rather than a single pop, so the limit holds whatever the length was before.
    while (static_cast<int>(_values.size()) > _capacity)
        _values.pop_front();
}

double Window::mean() const
{
    // Keeps the division below from running with a count of zero.
    if (_values.empty())
        return reading::UNAVAILABLE;
    return std::accumulate(_values.begin(), _values.end(), 0.0) / static_cast<double>(_values.size());
}

Window Window::resized(int n) const
{
    Window w(n);
    // Pushing from oldest to newest lets push() drop the surplus from the old end: 1, 2, 3, 4
    // resized to 2 leaves 3, 4.
    for (double v : _values)
        w.push(v);
    return w;
}

}  // namespace sensor

namespace {

int smooth_n_of(const Config& config)
{
    const qint64 n = config.get(QStringLiteral("smooth_n")).to_int();
    // The upper limit is applied while the value is still 64 bits wide, so the cast cannot
    // overflow: 0 becomes 1 and 5000000 becomes 1000000.
    return n < 1 ? 1 : static_cast<int>(std::min<qint64>(n, 1000000));
}

qint64 monotonic_ms()
{
    // The clock starts at the first call and is shared by all later ones, so only differences
    // between two results mean anything.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

SensorWorker::SensorWorker(Config& config, QObject* parent)
    : SensorWorker(config, &vendor::make_gpu_reader, nullptr, parent)
{
}

SensorWorker::SensorWorker(Config& config, GpuReaderFactory factory, std::unique_ptr<sysmetrics::Reader> metrics,
                           QObject* parent)
    : QObject(parent),
      _config(config),
      _factory(std::move(factory)),
      _metrics(metrics ? std::move(metrics) : std::make_unique<sysmetrics::Reader>()),
      _now_ms(&monotonic_ms),
      _cpu_t_buf(smooth_n_of(config)),
      _cpu_u_buf(smooth_n_of(config))
{
}

SensorWorker::~SensorWorker() = default;

void SensorWorker::set_clock(std::function<qint64()> now_ms)
{
    _now_ms = std::move(now_ms);
}

// The timers are created here and not in the constructor, so that they belong to the thread that
// runs start() and fire in its event loop.
void SensorWorker::start()
{
    const QString backend = _config.get(QStringLiteral("gpu_backend")).to_text();
    const int index = static_cast<int>(_config.get(QStringLiteral("gpu_index")).to_int());
    const QString card = _config.get(QStringLiteral("gpu_card")).to_text();
    if (_factory)
        _gpu_reader = _factory(backend, index, card);

    // The fan gauge is relabelled as load only when the reader has no fan and can report how busy
    // the GPU is.
    const bool load_label = _gpu_reader && !_gpu_reader->has_fan() && _gpu_reader->offers_gpu_busy();
    emit gpu_ready(_gpu_reader != nullptr, load_label ? QStringLiteral("GPU Load") : QStringLiteral("GPU Fan"));
    // What is missing, said once (seen with --foreground).
    const auto* sysfs = dynamic_cast<const SysfsGpuReader*>(_gpu_reader.get());
    if (!_gpu_reader)
        diag::line(QStringLiteral("No GPU found: no NVIDIA GPU answers through NVML (gpu_backend ") + backend
                   + QStringLiteral("); the GPU gauges show no value."));
    else if (sysfs && !QFileInfo(sysfs->device()).isDir())
        diag::line(QStringLiteral("No GPU found at ") + card + QStringLiteral(" (gpu_backend ") + backend
                   + QStringLiteral("); the GPU gauges show no value."));

    _metrics->cpu_percent();  // baseline for the first poll

    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &SensorWorker::_poll);
    _timer->start(static_cast<int>(_config.get(QStringLiteral("poll_ms")).to_int()));

    // The extra first poll; kept as a timer so that stop() can cancel it.
    _first_shot = new QTimer(this);
    _first_shot->setSingleShot(true);
    connect(_first_shot, &QTimer::timeout, this, &SensorWorker::_poll);
    // With poll_ms at 2000, polls come at about 400, 2000 and 4000 ms, so the first reading need
    // not wait for a whole interval.
    _first_shot->start(400);
}

void SensorWorker::stop()
{
    // Nothing sets this back to false, so a _poll() that still arrives after stop() returns before
    // it touches the released GPU reader.
    _stopped = true;
    if (_timer)
        _timer->stop();
    if (_first_shot)
        _first_shot->stop();
    if (_gpu_reader) {
        _gpu_reader->shutdown();
        _gpu_reader.reset();
    }
}

void SensorWorker::set_interval(int ms)
{
    // Before start() there is no timer and the call does nothing; start() takes its interval from
    // the configuration.
    if (_timer)
        _timer->setInterval(ms);
}

void SensorWorker::set_smooth_n(int n)
{
    if (n < 1)
        return;
    // Resizing keeps the newest samples, so the means carry on from existing data instead of
    // starting empty.
    _cpu_t_buf = _cpu_t_buf.resized(n);
    _cpu_u_buf = _cpu_u_buf.resized(n);
}

void SensorWorker::reset_cpu_buf()
{
    _cpu_t_buf.clear();
}

// Returns the current temperature, unsmoothed, and keeps track of which input file supplies it.
// Remembering the input saves listing every sensor at each poll.
double SensorWorker::_cpu_temp()
{
    const QString source = _config.get(QStringLiteral("cpu_temp_source")).to_text();
    const qint64 now = _now_ms();
    // A new setting also forgets the lost input, so that its sensor is adopted at once and not
    // held back on behalf of the old one.
    if (source != _cpu_source) {
        _cpu_resolved = false;
        _cpu_lost_input.clear();
    }
    // An input resolved at 1000 ms is read directly up to 60999 ms; from 61000 ms on the sensors
    // are listed again.
    if (_cpu_resolved && now - _cpu_resolved_at < CPU_SOURCE_REFRESH_MS) {
        if (const auto v = sysmetrics::Reader::read_temp(_cpu_input))
            return *v;
        // The chosen input failed (coretemp answers EAGAIN now and then,
        // Super-I/O drivers EIO): list the sensors again, now and at the
        // following polls until it is back.
        _cpu_resolved = false;
        // Only the first failure sets the time. Setting it again at a later failure would keep
        // pushing back the moment when a replacement is accepted.
        if (_cpu_lost_input.isEmpty()) {
            _cpu_lost_input = _cpu_input;
            _cpu_lost_at = now;
        }
    }
    const auto chips = _metrics->temperatures();
    bool fell_back = false;
    const sysmetrics::TempEntry* entry = sensor::pick_cpu_temp(chips, source, &fell_back);
    _cpu_source = source;
    if (fell_back && _cpu_fallback_said != source) {
        _cpu_fallback_said = source;
        diag::line(QStringLiteral("CPU temperature source \"") + source
                   + QStringLiteral("\" names no sensor present: the automatic choice is used."));
    }
    if (!entry)
        return reading::UNAVAILABLE;
    // Listing read the entry, so its read succeeded. Another entry chosen
    // while the lost one is away is used for this poll only.
    const QByteArray input = hostroot::encode(entry->input);
    // If the input fails at 5000 ms and another is chosen at 6000 ms, that one serves single polls
    // and the listing is repeated each time. The original is adopted again as soon as it is
    // chosen, and any other choice from 65000 ms on.
    const bool settled = _cpu_lost_input.isEmpty() || input == _cpu_lost_input
                         || now - _cpu_lost_at >= CPU_SOURCE_REFRESH_MS;
    if (settled) {
        _cpu_resolved = true;
        _cpu_input = input;
        _cpu_resolved_at = now;
        _cpu_lost_input.clear();
    }
    return entry->current;
}

void SensorWorker::_poll()
{
    if (_stopped)
        return;
    // A sample this poll could not get makes the value unavailable for this
    // reading; the window keeps the good samples for the next ones.
    const auto smoothed = [](sensor::Window& window, double raw) {
        if (!reading::available(raw))
            return reading::UNAVAILABLE;
        window.push(raw);
        return window.mean();
    };
    SensorReading r;
    r.cpu_t = smoothed(_cpu_t_buf, _cpu_temp());
    // The two flags are equal in just two cases: the value is missing and not yet reported, or it
    // is back after a report. Either one flips the flag, so a lasting gap gives one message and a
    // recovery arms the next.
    if (reading::available(r.cpu_t) == _cpu_t_missing_said) {
        _cpu_t_missing_said = !_cpu_t_missing_said;
        if (_cpu_t_missing_said) {
            const QString source = _config.get(QStringLiteral("cpu_temp_source")).to_text();
            diag::line(source.isEmpty() || source == QLatin1String("auto")
                           ? QStringLiteral("No CPU temperature sensor found: CPU TEMP shows no value.")
                           : QStringLiteral("CPU temperature source \"") + source
                                 + QStringLiteral("\" not found: CPU TEMP shows no value."));
        }
    }
    r.cpu_u = smoothed(_cpu_u_buf, _metrics->cpu_percent());
    // Without a reader the GPU fields keep their unavailable defaults.
    if (_gpu_reader) {
        const GpuStats g = _gpu_reader->stats();
        r.gpu_t = g.temp;
        r.gpu_f = g.fan;
        r.gpu_vram = g.vram;
    }
    if (const auto mem = _metrics->memory())
        r.mem = mem->percent;
    emit reading(r);
}
