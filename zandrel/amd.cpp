#include "zandrel/amd.h"

#include "zandrel/hostroot.h"
#include "zandrel/vendor.h"

const QStringList AmdGpuReader::HWMON_NAMES = vendor::gpu_hwmon_names(QLatin1String(vendor::BACKEND_AMDGPU));

AmdGpuReader::AmdGpuReader(const QString& card, const QString& sysfs_root)
    : SysfsGpuReader(card, sysfs_root, HWMON_NAMES, SYSFS_ENV),
      _busy(device_file("gpu_busy_percent")),
      _vram_used(device_file("mem_info_vram_used")),
      _vram_total(device_file("mem_info_vram_total"))
{
}

double AmdGpuReader::gpu_busy()
{
    const auto v = hostroot::read_int(_busy);
    return v ? static_cast<double>(*v) : 0.0;
}

double AmdGpuReader::vram_percent()
{
    const auto total = hostroot::read_int(_vram_total);
    if (!total || *total == 0)
        return 0.0;
    const auto used = hostroot::read_int(_vram_used);
    if (!used)
        return 0.0;
    return static_cast<double>(*used) / static_cast<double>(*total) * 100.0;
}

GpuStats AmdGpuReader::stats()
{
    const double t = temp();
    const auto max = fan_max();
    const double second = is_fan(max) ? fan_percent(max) : gpu_busy();
    return {t, second, vram_percent()};
}
