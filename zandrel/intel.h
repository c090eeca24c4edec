#pragma once
// The Intel GPU reader: the xe or i915 hwmon files; VRAM use is always 0.0.
#include "zandrel/gpu_sysfs.h"

class IntelGpuReader : public SysfsGpuReader {
public:
    static const QStringList HWMON_NAMES;  // vendor::gpu_hwmon_names("intel")
    static constexpr const char* SYSFS_ENV = TEST_ROOT_ENV;

    explicit IntelGpuReader(const QString& card = QStringLiteral("card0"), const QString& sysfs_root = QString());
};
