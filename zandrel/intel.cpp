#include "zandrel/intel.h"

const QStringList IntelGpuReader::HWMON_NAMES{QStringLiteral("xe"), QStringLiteral("i915")};

IntelGpuReader::IntelGpuReader(const QString& card, const QString& sysfs_root)
    : SysfsGpuReader(card, sysfs_root, HWMON_NAMES, SYSFS_ENV)
{
}
