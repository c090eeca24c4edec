#include "zandrel/intel.h"

#include "zandrel/vendor.h"

const QStringList IntelGpuReader::HWMON_NAMES = vendor::gpu_hwmon_names(QLatin1String(vendor::BACKEND_INTEL));

IntelGpuReader::IntelGpuReader(const QString& card, const QString& sysfs_root)
    : SysfsGpuReader(card, sysfs_root, HWMON_NAMES, SYSFS_ENV)
{
}
