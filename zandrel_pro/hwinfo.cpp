/*
 * Reads processor, graphics card, fan and memory values and turns them into display units. Each
 * GPU query first asks sysfs_reader() for a card reader and turns to NVML when it gets none. The
 * lookups that cost most (the CPU name, the frequency files, the NVML device, the card reader and
 * the CPU fan) are kept in the single Caches object, which has no lock. Failures end as an
 * unavailable reading or an empty string, so callers have no error to handle.
 */
#include "zandrel_pro/hwinfo.h"

#include "zandrel/config.h"
#include "zandrel/hostroot.h"
#include "zandrel/numtext.h"
#include "zandrel/sysmetrics.h"
#include "zandrel/timebase.h"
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

// The whole text must be a number: "3600.000" passes, while "1.2.3" is refused because parsing
// stops after 1.2. from_chars ignores the locale, so the decimal point is a dot everywhere.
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
    // The index matters only until the first outcome. Later calls get the same device, or null,
    // whatever GpuChoice they pass, until the caches are reset.
    if (c.nvml_handle || c.nvml_failed)
        return c.nvml_handle;
    const qint64 index = gpu.index;
    nvml::Device dev = nullptr;
    // The range is checked before the cast, since 4294967296 would otherwise wrap to 0 and select
    // the first device. An index out of range counts as a failed lookup and is remembered too.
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
    // Text order puts cpu10 before cpu2, so callers must not take a position in the list for a CPU
    // number.
    return QDir(dir).entryList({pattern}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

// The reader of the configured AMD or Intel card, or none for the NVML
// backends.
SysfsGpuReader* sysfs_reader(const GpuChoice& gpu, const QString& root)
{
    const QString& backend = gpu.backend;
    if (vendor::uses_nvml(backend))
        return nullptr;
    QString card = gpu.card;
    if (card.isEmpty())
        card = QStringLiteral("card0");
    const QString drm = root.isEmpty() ? SysfsGpuReader::drm_root(QString())
                                       : hostroot::path(root, QStringLiteral("/sys/class/drm"));
    // The key joins everything the reader depends on, so a change of backend, DRM root or card
    // replaces it.
    const QString key = backend + QLatin1Char('|') + drm + QLatin1Char('|') + card;
    Caches& c = Caches::instance();
    if (c.sysfs_key != key) {
        // The cache owns the reader. The pointer returned below is good until a call with another
        // key or a reset, so callers use it at once and do not keep it. A null result is kept
        // under its key as well.
        c.sysfs = vendor::make_sysfs_reader(backend, card, drm);
        c.sysfs_key = key;
    }
    return c.sysfs.get();
}

// One NVML value of the configured device, or unavailable.
template <class Query>
double nvml_value(const GpuChoice& gpu, Query query)
{
    nvml::Device dev = nvml_handle(gpu);
    return dev ? query(dev) : reading::UNAVAILABLE;
}

}  // namespace

Caches& Caches::instance()
{
    static Caches caches;
    return caches;
}

// For example, "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz" loses its marks, then everything from "
// @" on, then the word CPU, and ends as "Intel Core i7-9700K".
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
    // Removing words leaves doubled and trailing spaces; simplified() collapses them.
    return s.simplified();
}

QString cpu_name(const QString& root)
{
    Caches& c = Caches::instance();
    // The cached name is returned whatever root is passed; only the first call reads a file.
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
            // The first "model name" line decides, even when it has no colon; the other CPUs'
            // lines are not looked at.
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
        std::vector<hostroot::KeptFile> files;
        const QString cpus = under(root, QStringLiteral("/sys/devices/system/cpu"));
        // The digit in the pattern keeps out neighbours such as cpufreq and cpuidle.
        for (const QString& cpu : entries(cpus, QStringLiteral("cpu[0-9]*"))) {
            const QString f = cpus + QLatin1Char('/') + cpu + QStringLiteral("/cpufreq/scaling_cur_freq");
            if (QFileInfo::exists(f))
                files.emplace_back(f);
        }
        // An empty list is stored as well, so a machine without cpufreq is not scanned again and
        // goes straight to /proc/cpuinfo in later calls.
        c.cpu_freq_files = std::move(files);
    }
    qint64 best = 0;
    for (hostroot::KeptFile& f : *c.cpu_freq_files) {
        // A file that cannot be read is passed over, and the other cores still count.
        if (const auto khz = f.read_int())
            best = std::max(best, *khz);
    }
    // cpufreq reports kHz, so 4650000 becomes 4650 MHz. A best of 0 means that no file gave a
    // usable value.
    if (best > 0)
        return static_cast<double>(best) / 1000.0;

    const auto text = read_cpuinfo(root);
    if (!text)
        return reading::UNAVAILABLE;
    static const QRegularExpression mhz(QStringLiteral("cpu MHz\\s*:\\s*([0-9.]+)"));
    std::optional<double> top;
    auto it = mhz.globalMatch(QString::fromUtf8(*text));
    while (it.hasNext()) {
        const auto v = parse_double(it.next().captured(1).toLatin1());
        // A number that does not parse is skipped, and the highest of the rest wins.
        if (v && (!top || *v > *top))
            top = v;
    }
    return reading::of(top);
}

double cpu_max_mhz(const QString& root)
{
    const auto khz = hostroot::read_int(under(root, QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")));
    // The file is read anew in each call and holds kHz; zero or less counts as no answer.
    return khz && *khz > 0 ? static_cast<double>(*khz) / 1000.0 : reading::UNAVAILABLE;
}

// The settings are copied here, so a GpuChoice that is kept does not follow later changes to the
// Config.
GpuChoice::GpuChoice(const Config& config)
    : backend(config.get(QStringLiteral("gpu_backend")).to_text()),
      index(config.get(QStringLiteral("gpu_index")).to_int()),
      card(config.get(QStringLiteral("gpu_card")).to_text())
{
}

QString gpu_name(const GpuChoice& gpu, const QString& root)
{
    if (SysfsGpuReader* r = sysfs_reader(gpu, root))
        return vendor::gpu_model_name(r->device(), root);
    // A sysfs backend that has no reader ends here without a name instead of asking NVML.
    if (!uses_nvml(gpu))
        return QString();
    nvml::Device dev = nvml_handle(gpu);
    if (!dev)
        return QString();
    return nvml::device_name(dev).value_or(QString());
}

double gpu_clock_mhz(const GpuChoice& gpu, const QString& root)
{
    if (SysfsGpuReader* r = sysfs_reader(gpu, root))
        return r->clock_mhz();
    return nvml_value(gpu, [](nvml::Device dev) {
        unsigned mhz = 0;
        // The output variable is used only after success; otherwise its initial 0 would pass for a
        // real clock.
        return nvml::device_clock_info(dev, nvml::CLOCK_GRAPHICS, &mhz) == nvml::SUCCESS ? static_cast<double>(mhz)
                                                                                          : reading::UNAVAILABLE;
    });
}

double gpu_max_mhz(const GpuChoice& gpu, const QString& root)
{
    if (SysfsGpuReader* r = sysfs_reader(gpu, root))
        return r->max_clock_mhz();
    return nvml_value(gpu, [](nvml::Device dev) {
        unsigned mhz = 0;
        return nvml::device_max_clock_info(dev, nvml::CLOCK_GRAPHICS, &mhz) == nvml::SUCCESS
                   ? static_cast<double>(mhz)
                   : reading::UNAVAILABLE;
    });
}

double gpu_power_w(const GpuChoice& gpu, const QString& root)
{
    if (SysfsGpuReader* r = sysfs_reader(gpu, root))
        return r->power_w();
    return nvml_value(gpu, [](nvml::Device dev) {
        unsigned mw = 0;
        // NVML gives milliwatts: 215300 becomes 215.3 W.
        return nvml::device_power_usage(dev, &mw) == nvml::SUCCESS ? static_cast<double>(mw) / 1000.0
                                                                   : reading::UNAVAILABLE;
    });
}

double gpu_fan_percent(const GpuChoice& gpu, const QString& root)
{
    if (SysfsGpuReader* r = sysfs_reader(gpu, root))
        return r->fan_percent();
    return nvml_value(gpu, [](nvml::Device dev) {
        unsigned percent = 0;
        return nvml::device_fan_speed(dev, &percent) == nvml::SUCCESS ? static_cast<double>(percent)
                                                                      : reading::UNAVAILABLE;
    });
}

double gpu_usage_percent(const GpuChoice& gpu, const QString& root)
{
    if (SysfsGpuReader* r = sysfs_reader(gpu, root))
        return r->usage_percent();
    return nvml_value(gpu, [](nvml::Device dev) {
        nvml::Utilization u{};
        // Only the load of the graphics engine is used, not the memory figure that comes with it.
        return nvml::device_utilization_rates(dev, &u) == nvml::SUCCESS ? static_cast<double>(u.gpu)
                                                                        : reading::UNAVAILABLE;
    });
}

CpuFanSpeed cpu_fan(const QString& root)
{
    const QString r = root.isEmpty() ? hostroot::root() : root;
    Caches& c = Caches::instance();
    // Taken before the search, so if the generation moves while searching, the next call sees a
    // mismatch and searches again.
    const unsigned generation = fan_sensor::fan_generation();
    const double now = timebase::monotonic_seconds();
    // Replaces the cached fan with a fresh search. The entry is stored even when nothing was
    // found, because its time starts the wait before the next attempt.
    auto find = [&] {
        Caches::CpuFan f;
        f.root = r;
        f.generation = generation;
        f.found_at = now;
        if (const std::optional<fan_sensor::CpuFan> fan = fan_sensor::cpu_fan(r); fan && !fan->input.isEmpty()) {
            f.input = hostroot::KeptFile(fan->input);
            // The six characters of "_input" are cut off, so fan2_input leads to fan2_max. An
            // input with another ending gets no maximum file.
            if (fan->input.endsWith(QLatin1String("_input")))
                f.max = hostroot::KeptFile(fan->input.chopped(6) + QStringLiteral("_max"));
        }
        c.cpu_fan = std::move(f);
    };
    // The first test must stay first, as the others dereference the cache. With no fan found at
    // 100 s, calls before 130 s return unavailable without searching, unless the root or
    // generation changes.
    if (!c.cpu_fan || c.cpu_fan->root != r || c.cpu_fan->generation != generation
        || (c.cpu_fan->input.path().isEmpty() && now - c.cpu_fan->found_at >= CPU_FAN_RETRY_S))
        find();

    CpuFanSpeed out;
    if (c.cpu_fan->input.path().isEmpty())
        return out;
    std::optional<qint64> rpm = c.cpu_fan->input.read_int();
    if (!rpm) {
        // Gone (a driver unloaded, a chip renumbered): look once more.
        find();
        // The new search may have found no fan. There is no second retry within one call.
        if (!c.cpu_fan->input.path().isEmpty())
            rpm = c.cpu_fan->input.read_int();
    }
    if (!rpm)
        return out;
    // A negative reading is shown as 0 RPM.
    out.rpm = static_cast<double>(std::max<qint64>(0, *rpm));
    if (!c.cpu_fan->max.path().isEmpty())
        if (const std::optional<qint64> max = c.cpu_fan->max.read_int(); max && *max > 0)
            out.percent = std::min(100.0, out.rpm / static_cast<double>(*max) * 100.0);
    return out;
}

double cpu_fan_percent(const QString& root)
{
    // This does the full lookup and read; a caller that needs both values should call cpu_fan()
    // once.
    return cpu_fan(root).percent;
}

QString ram_size_fallback(const QString& root)
{
    // The reader is made for this call alone, so nothing is shared with other threads here.
    const auto mem = sysmetrics::Reader(root).memory();
    if (!mem || mem->total <= 0)
        return QString();
    // The divisor is 2 to the power 30: 33500000000 bytes are about 31.2 GiB and give "31 GB".
    const double gib = static_cast<double>(mem->total) / 1073741824.0;
    return numtext::integer(static_cast<long long>(std::nearbyint(gib))) + QStringLiteral(" GB");
}

}  // namespace hwinfo
