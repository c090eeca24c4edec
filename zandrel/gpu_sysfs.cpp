/*
 * Picks a card's hwmon directory once, then turns the raw integers of its files into degrees,
 * percentages and watts. The constructor works in a fixed order, since each path builds on the one
 * before: card directory, device directory, hwmon directory, file handles. Later calls read
 * through those handles, and a file that is missing or does not parse comes out of read_number()
 * as UNAVAILABLE. The energy sample kept by power_w() links one call to the next, so that result
 * depends on when it was last called.
 */
#include "zandrel/gpu_sysfs.h"

#include "zandrel/hostroot.h"
#include "zandrel/timebase.h"

#include <QDir>

#include <algorithm>

#include <unistd.h>

namespace {

// pwm1 runs from 0 (stopped) to 255 (full duty).
constexpr double PWM_FULL = 255.0;

}  // namespace

QString SysfsGpuReader::drm_root(const QString& sysfs_root, const char* env_var)
{
    if (!sysfs_root.isEmpty())
        return sysfs_root;
    if (env_var && *env_var && !qEnvironmentVariableIsEmpty("ZANDREL_TEST")) {
        const QString env = qEnvironmentVariable(env_var);
        if (!env.isEmpty())
            return env;
    }
    return hostroot::path(QStringLiteral("/sys/class/drm"));
}

SysfsGpuReader::SysfsGpuReader(const QString& card, const QString& sysfs_root, const QStringList& hwmon_names,
                               const char* env_var)
    : _seconds(timebase::monotonic_seconds)
{
    _card_dir = drm_root(sysfs_root, env_var) + QLatin1Char('/') + card;
    _device = _card_dir + QStringLiteral("/device");

    // Entries sorted by their path text (hwmon10 before hwmon2); the first
    // whose name is the GPU's own chip, else the first of all.
    const QString base = _device + QStringLiteral("/hwmon");
    // A missing hwmon directory gives an empty list; _hwmon then stays empty and the hwmon handles
    // below get no path.
    QStringList entries = QDir(base).entryList({QStringLiteral("hwmon*")},
                                               QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    std::sort(entries.begin(), entries.end());
    for (const QString& e : entries) {
        const auto name = hostroot::read_trimmed(base + QLatin1Char('/') + e + QStringLiteral("/name"));
        if (name && hwmon_names.contains(QString::fromUtf8(*name))) {
            _hwmon = base + QLatin1Char('/') + e;
            break;
        }
    }
    if (_hwmon.isEmpty() && !entries.isEmpty())
        _hwmon = base + QLatin1Char('/') + entries.first();
    // These calls must come after the choice above, because hwmon_file() builds its paths from
    // _hwmon.
    _temp_input = hwmon_file("temp1_input");
    _fan_input = hwmon_file("fan1_input");
    _fan_max = hwmon_file("fan1_max");
    _pwm = hwmon_file("pwm1");
    _power_average = hwmon_file("power1_average");
    _power_input = hwmon_file("power1_input");
    _energy = hwmon_file("energy1_input");
}

hostroot::KeptFile SysfsGpuReader::kept(const QString& path)
{
    // Which files a card has is fixed while its driver is loaded: a file
    // missing now is not asked for again (a refresh opens nothing).
    if (::access(hostroot::encode(path).constData(), F_OK) != 0)
        return {};
    return hostroot::KeptFile(path);
}

hostroot::KeptFile SysfsGpuReader::device_file(const char* name) const
{
    return kept(_device + QLatin1Char('/') + QLatin1String(name));
}

hostroot::KeptFile SysfsGpuReader::card_file(const char* name) const
{
    return kept(_card_dir + QLatin1Char('/') + QLatin1String(name));
}

hostroot::KeptFile SysfsGpuReader::hwmon_file(const char* name) const
{
    if (_hwmon.isEmpty())
        return {};
    return kept(_hwmon + QLatin1Char('/') + QLatin1String(name));
}

double SysfsGpuReader::read_number(hostroot::KeptFile& file)
{
    if (file.path().isEmpty())
        return reading::UNAVAILABLE;
    const auto v = file.read_int();
    return v ? static_cast<double>(*v) : reading::UNAVAILABLE;
}

double SysfsGpuReader::first_number(std::initializer_list<hostroot::KeptFile*> files)
{
    // The search starts afresh at each call, so a file that fails once is tried again next time,
    // still in the listed order.
    for (hostroot::KeptFile* f : files) {
        const double v = read_number(*f);
        if (reading::available(v))
            return v;
    }
    return reading::UNAVAILABLE;
}

std::optional<qint64> SysfsGpuReader::fan_max() const
{
    if (_fan_max.path().isEmpty())
        return std::nullopt;
    return _fan_max.read_int();
}

double SysfsGpuReader::temp()
{
    // hwmon gives thousandths of a degree: 54000 becomes 54.0.
    return read_number(_temp_input) / 1000.0;
}

bool SysfsGpuReader::fan_present(std::optional<qint64> max) const
{
    // pwm1 is read only when there is no positive maximum.
    return (max && *max > 0) || reading::available(read_number(_pwm));
}

bool SysfsGpuReader::has_fan()
{
    return fan_present(fan_max());
}

double SysfsGpuReader::fan_percent(std::optional<qint64> max) const
{
    // A maximum of 0 would divide by zero, so it counts as no tachometer. With a maximum of 3000,
    // 1200 rpm gives 40 %, and 3300 rpm is clamped from 110 to 100.
    if (max && *max > 0) {
        const double rpm = read_number(_fan_input);
        if (reading::available(rpm))
            return std::clamp(rpm / static_cast<double>(*max) * 100.0, 0.0, 100.0);
    }
    // No tachometer (or none that answers): the duty the driver drives.
    const double pwm = read_number(_pwm);
    if (reading::available(pwm))
        return std::clamp(pwm / PWM_FULL * 100.0, 0.0, 100.0);
    return reading::UNAVAILABLE;
}

double SysfsGpuReader::fan_percent()
{
    return fan_percent(fan_max());
}

double SysfsGpuReader::vram_percent()
{
    return reading::UNAVAILABLE;
}

double SysfsGpuReader::usage_percent()
{
    return reading::UNAVAILABLE;
}

double SysfsGpuReader::power_w()
{
    const double uw = first_number({&_power_average, &_power_input});
    if (reading::available(uw))
        return uw / 1e6;
    // Reached only when neither power file answers. If this read fails, the old sample stays, and
    // the next rate spans the gap.
    const double uj = read_number(_energy);
    if (!reading::available(uj))
        return reading::UNAVAILABLE;
    const double now = _seconds();
    const auto last = _last_energy;
    // Stored before the checks, so that after a first call or a wrap the next call already has a
    // usable starting point. From 5000000 µJ at 10 s to 35000000 µJ at 12 s is 30 J in 2 s, or 15
    // W.
    _last_energy = std::make_pair(uj, now);
    if (!last || now <= last->second || uj < last->first)
        return reading::UNAVAILABLE;  // first call, or the counter wrapped
    return (uj - last->first) / 1e6 / (now - last->second);
}

double SysfsGpuReader::clock_mhz()
{
    return reading::UNAVAILABLE;
}

double SysfsGpuReader::max_clock_mhz()
{
    return reading::UNAVAILABLE;
}

GpuStats SysfsGpuReader::stats()
{
    // vram_percent() is virtual, so a derived reader's figure lands here without its overriding
    // stats().
    return {temp(), fan_percent(), vram_percent()};
}
