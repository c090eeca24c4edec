#include "zandrel_pro/hwinfo.h"

#include "zandrel/config.h"
#include "zandrel/hostroot.h"
#include "zandrel/numtext.h"
#include "zandrel/sysmetrics.h"
#include "zandrel/vendor.h"
#include "zandrel_pro/fan_sensor.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace hwinfo {

namespace {

// /proc/cpuinfo grows with the number of CPUs (about 1.5 KiB each).
constexpr qsizetype CPUINFO_LIMIT = 8 * 1024 * 1024;

QString under(const QString& root, const QString& absolute)
{
    return hostroot::path(root.isEmpty() ? hostroot::root() : root, absolute);
}

std::optional<QByteArray> read_cpuinfo(const QString& root)
{
    return hostroot::read_file(under(root, QStringLiteral("/proc/cpuinfo")), CPUINFO_LIMIT);
}

std::optional<double> parse_double(const QByteArray& text)
{
    double v = 0.0;
    const char* end = text.constData() + text.size();
    const auto r = std::from_chars(text.constData(), end, v);
    if (r.ec != std::errc() || r.ptr != end)
        return std::nullopt;
    return v;
}

bool uses_nvml(const hwinfo::GpuChoice& gpu)
{
    return vendor::uses_nvml(gpu.backend);
}

// The device of the first successful lookup; after a failed initialisation
// or lookup NVML is not asked again in this process.
nvml::Device nvml_handle(const hwinfo::GpuChoice& gpu)
{
    Caches& c = Caches::instance();
    if (c.nvml_handle || c.nvml_failed)
        return c.nvml_handle;
    const qint64 index = gpu.index;
    nvml::Device dev = nullptr;
    if (nvml::init() != nvml::SUCCESS || index < 0 || index > std::numeric_limits<unsigned>::max() ||
        nvml::device_handle_by_index(static_cast<unsigned>(index), &dev) != nvml::SUCCESS || !dev) {
        c.nvml_failed = true;
        return nullptr;
    }
    c.nvml_handle = dev;
    return dev;
}

// Names in `dir` matching the wildcard `pattern`, in ascending text order.
QStringList entries(const QString& dir, const QString& pattern)
{
    return QDir(dir).entryList({pattern}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

const QStringList& gpu_freq_files(const QString& device_dir)
{
    auto& cache = Caches::instance().gpu_freq_files;
    auto it = cache.find(device_dir);
    if (it == cache.end()) {
        QStringList files;
        const QString hw = device_dir + QStringLiteral("/hwmon");
        for (const QString& mon : entries(hw, QStringLiteral("hwmon*")))
            files << hw + QLatin1Char('/') + mon + QStringLiteral("/freq1_input");
        it = cache.emplace(device_dir, files).first;
    }
    return it->second;
}

FanRpmSource& fan_source()
{
    static FanRpmSource source;
    return source;
}

}  // namespace

Caches& Caches::instance()
{
    static Caches caches;
    return caches;
}

QString clean_cpu_name(const QString& model_name)
{
    static const QRegularExpression clock_suffix(QStringLiteral("\\s+@.*"),
                                                 QRegularExpression::DotMatchesEverythingOption |
                                                     QRegularExpression::UseUnicodePropertiesOption);
    QString s = model_name;
    s.remove(QStringLiteral("(R)"));
    s.remove(QStringLiteral("(TM)"));
    s.remove(clock_suffix);
    s.remove(QStringLiteral("CPU"));
    s.remove(QStringLiteral("Processor"));
    return s.simplified();
}

QString cpu_name(const QString& root)
{
    Caches& c = Caches::instance();
    if (c.cpu_name)
        return *c.cpu_name;
    QString name;
    if (const auto text = read_cpuinfo(root)) {
        for (const QByteArray& line : text->split('\n')) {
            if (!line.startsWith("model name"))
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon >= 0)
                name = clean_cpu_name(QString::fromUtf8(line.mid(colon + 1)));
            break;
        }
    }
    c.cpu_name = name;
    return name;
}

double cpu_freq_mhz(const QString& root)
{
    Caches& c = Caches::instance();
    if (!c.cpu_freq_files) {
        QStringList files;
        const QString cpus = under(root, QStringLiteral("/sys/devices/system/cpu"));
        for (const QString& cpu : entries(cpus, QStringLiteral("cpu[0-9]*"))) {
            const QString f = cpus + QLatin1Char('/') + cpu + QStringLiteral("/cpufreq/scaling_cur_freq");
            if (QFileInfo::exists(f))
                files << f;
        }
        c.cpu_freq_files = files;
    }
    qint64 best = 0;
    for (const QString& f : *c.cpu_freq_files) {
        if (const auto khz = hostroot::read_int(f))
            best = std::max(best, *khz);
    }
    if (best > 0)
        return static_cast<double>(best) / 1000.0;

    const auto text = read_cpuinfo(root);
    if (!text)
        return 0.0;
    static const QRegularExpression mhz(QStringLiteral("cpu MHz\\s*:\\s*([0-9.]+)"));
    std::optional<double> top;
    auto it = mhz.globalMatch(QString::fromUtf8(*text));
    while (it.hasNext()) {
        const auto v = parse_double(it.next().captured(1).toLatin1());
        if (v && (!top || *v > *top))
            top = v;
    }
    return top.value_or(0.0);
}

double cpu_max_mhz(const QString& root)
{
    const auto khz = hostroot::read_int(under(root, QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")));
    return khz ? static_cast<double>(*khz) / 1000.0 : 0.0;
}

GpuChoice::GpuChoice(const Config& config)
    : backend(config.get(QStringLiteral("gpu_backend")).to_text()),
      index(config.get(QStringLiteral("gpu_index")).to_int()),
      card(config.get(QStringLiteral("gpu_card")).to_text())
{
}

QString gpu_name(const GpuChoice& gpu)
{
    if (!uses_nvml(gpu))
        return QString();
    nvml::Device dev = nvml_handle(gpu);
    if (!dev)
        return QString();
    return nvml::device_name(dev).value_or(QString());
}

double gpu_clock_mhz(const GpuChoice& gpu, const QString& root)
{
    if (uses_nvml(gpu)) {
        if (nvml::Device dev = nvml_handle(gpu)) {
            unsigned mhz = 0;
            if (nvml::device_clock_info(dev, nvml::CLOCK_GRAPHICS, &mhz) == nvml::SUCCESS)
                return static_cast<double>(mhz);
        }
    }

    QString card = gpu.card;
    if (card.isEmpty())
        card = QStringLiteral("card0");
    const QString device = under(root, QStringLiteral("/sys/class/drm/") + card + QStringLiteral("/device"));

    for (const QString& f : gpu_freq_files(device)) {
        const auto hz = hostroot::read_int(f);
        if (hz && *hz > 0)
            return static_cast<double>(*hz) / 1'000'000.0;
    }

    if (const auto text = hostroot::read_file(device + QStringLiteral("/pp_dpm_sclk"))) {
        static const QRegularExpression level(QStringLiteral("(\\d+)\\s*Mhz"),
                                              QRegularExpression::CaseInsensitiveOption);
        for (const QByteArray& line : text->split('\n')) {
            if (!line.contains('*'))
                continue;
            const auto m = level.match(QString::fromUtf8(line));
            if (m.hasMatch()) {
                if (const auto v = parse_double(m.captured(1).toLatin1()))
                    return *v;
            }
        }
    }
    return 0.0;
}

double gpu_max_mhz(const GpuChoice& gpu)
{
    nvml::Device dev = nvml_handle(gpu);
    unsigned mhz = 0;
    if (!dev || nvml::device_max_clock_info(dev, nvml::CLOCK_GRAPHICS, &mhz) != nvml::SUCCESS)
        return 0.0;
    return static_cast<double>(mhz);
}

double gpu_power_w(const GpuChoice& gpu)
{
    nvml::Device dev = nvml_handle(gpu);
    unsigned mw = 0;
    if (!dev || nvml::device_power_usage(dev, &mw) != nvml::SUCCESS)
        return 0.0;
    return static_cast<double>(mw) / 1000.0;
}

double gpu_fan_percent(const GpuChoice& gpu)
{
    nvml::Device dev = nvml_handle(gpu);
    unsigned percent = 0;
    if (!dev || nvml::device_fan_speed(dev, &percent) != nvml::SUCCESS)
        return 0.0;
    return static_cast<double>(percent);
}

double gpu_usage_percent(const GpuChoice& gpu)
{
    nvml::Device dev = nvml_handle(gpu);
    nvml::Utilization u{};
    if (!dev || nvml::device_utilization_rates(dev, &u) != nvml::SUCCESS)
        return 0.0;
    return static_cast<double>(u.gpu);
}

void set_cpu_fan_rpm_source(FanRpmSource source)
{
    fan_source() = std::move(source);
}

double cpu_fan_percent(const QString& root)
{
    double rpm = 0.0;
    try {
        rpm = fan_source() ? fan_source()() : static_cast<double>(fan_sensor::cpu_fan_rpm(root));
    } catch (...) {
        return 0.0;
    }
    if (!(rpm > 0.0))
        return 0.0;

    // Every fan*_max of every chip: the fan-driver setup may add chips
    // while the program runs, so the list is taken afresh.
    qint64 top = 0;
    const QString hwmon = under(root, QStringLiteral("/sys/class/hwmon"));
    for (const QString& chip : entries(hwmon, QStringLiteral("hwmon*"))) {
        const QString dir = hwmon + QLatin1Char('/') + chip;
        for (const QString& f : entries(dir, QStringLiteral("fan*_max"))) {
            const auto v = hostroot::read_int(dir + QLatin1Char('/') + f);
            if (v && *v > top)
                top = *v;
        }
    }
    const double divisor = top > 0 ? static_cast<double>(top) : 3000.0;
    return std::min(100.0, rpm / divisor * 100.0);
}

QString ram_size_fallback(const QString& root)
{
    const auto mem = sysmetrics::Reader(root).memory();
    if (!mem || mem->total <= 0)
        return QString();
    const double gib = static_cast<double>(mem->total) / 1073741824.0;
    return numtext::integer(static_cast<long long>(std::nearbyint(gib))) + QStringLiteral(" GB");
}

}  // namespace hwinfo
