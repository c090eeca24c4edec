#include "zandrel/gpu_sysfs.h"

#include "zandrel/hostroot.h"

#include <QDir>

#include <algorithm>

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
{
    _device = drm_root(sysfs_root, env_var) + QLatin1Char('/') + card + QStringLiteral("/device");

    // Entries sorted by their path text (hwmon10 before hwmon2); the first
    // whose name is the GPU's own chip, else the first of all.
    const QString base = _device + QStringLiteral("/hwmon");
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
    if (!_hwmon.isEmpty()) {
        _temp_input = hostroot::encode(_hwmon + QStringLiteral("/temp1_input"));
        _fan_input = hostroot::encode(_hwmon + QStringLiteral("/fan1_input"));
        _fan_max = hostroot::encode(_hwmon + QStringLiteral("/fan1_max"));
    }
}

QByteArray SysfsGpuReader::device_file(const char* name) const
{
    return hostroot::encode(_device + QLatin1Char('/') + QLatin1String(name));
}

std::optional<qint64> SysfsGpuReader::fan_max() const
{
    if (_fan_max.isEmpty())
        return std::nullopt;
    return hostroot::read_int(_fan_max);
}

double SysfsGpuReader::temp()
{
    if (_temp_input.isEmpty())
        return 0.0;
    const auto v = hostroot::read_int(_temp_input);
    return v ? static_cast<double>(*v) / 1000.0 : 0.0;
}

bool SysfsGpuReader::has_fan()
{
    return is_fan(fan_max());
}

double SysfsGpuReader::fan_percent(std::optional<qint64> max) const
{
    if (!max || *max == 0 || _fan_input.isEmpty())
        return 0.0;
    const auto rpm = hostroot::read_int(_fan_input);
    if (!rpm)
        return 0.0;
    return std::min(static_cast<double>(*rpm) / static_cast<double>(*max) * 100.0, 100.0);
}

double SysfsGpuReader::fan_percent()
{
    return fan_percent(fan_max());
}

double SysfsGpuReader::vram_percent()
{
    return 0.0;
}

GpuStats SysfsGpuReader::stats()
{
    return {temp(), fan_percent(), vram_percent()};
}
