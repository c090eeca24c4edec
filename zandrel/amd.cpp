#include "zandrel/amd.h"

const QStringList AmdGpuReader::HWMON_NAMES{QStringLiteral("amdgpu")};

AmdGpuReader::AmdGpuReader(const QString& card, const QString& sysfs_root)
    : SysfsGpuReader(card, sysfs_root, HWMON_NAMES, SYSFS_ENV)
{
}

double AmdGpuReader::gpu_busy()
{
    const auto v = device_int("gpu_busy_percent");
    return v ? static_cast<double>(*v) : 0.0;
}

double AmdGpuReader::vram_percent()
{
    const auto total = device_int("mem_info_vram_total");
    if (!total || *total == 0)
        return 0.0;
    const auto used = device_int("mem_info_vram_used");
    if (!used)
        return 0.0;
    return static_cast<double>(*used) / static_cast<double>(*total) * 100.0;
}

GpuStats AmdGpuReader::stats()
{
    const double t = temp();
    const double second = has_fan() ? fan_percent() : gpu_busy();
    return {t, second, vram_percent()};
}
