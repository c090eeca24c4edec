/*
 * Serves both Intel drivers without asking which is loaded: the constructor prepares handles for
 * the files of each, those absent from the card get no path, and first_number() passes over them.
 */
#include "zandrel/intel.h"

#include "zandrel/vendor.h"

const QStringList IntelGpuReader::HWMON_NAMES = vendor::gpu_hwmon_names(QLatin1String(vendor::BACKEND_INTEL));

IntelGpuReader::IntelGpuReader(const QString& card, const QString& sysfs_root)
    : SysfsGpuReader(card, sysfs_root, HWMON_NAMES, SYSFS_ENV),
      _cur_i915(card_file("gt_cur_freq_mhz")),
      _cur_xe(device_file("tile0/gt0/freq0/cur_freq")),
      _rp0_i915(card_file("gt_RP0_freq_mhz")),
      _max_i915(card_file("gt_max_freq_mhz")),
      _rp0_xe(device_file("tile0/gt0/freq0/rp0_freq")),
      _max_xe(device_file("tile0/gt0/freq0/max_freq"))
{
}

double IntelGpuReader::clock_mhz()
{
    return first_number({&_cur_i915, &_cur_xe});
}

double IntelGpuReader::max_clock_mhz()
{
    // The rp0 files come before the max files, which hold an adjustable limit that may be set
    // lower.
    return first_number({&_rp0_i915, &_max_i915, &_rp0_xe, &_max_xe});
}
