#pragma once
// The Intel GPU reader: the xe or i915 driver's files. The card's clocks
// come from the driver's frequency files, power from a hwmon energy counter
// where the card has one (discrete cards); an integrated GPU has no VRAM, no
// fan and no load file, so those values are unavailable.
#include "zandrel/gpu_sysfs.h"

class IntelGpuReader : public SysfsGpuReader {
public:
    static const QStringList HWMON_NAMES;  // vendor::gpu_hwmon_names("intel")
    static constexpr const char* SYSFS_ENV = TEST_ROOT_ENV;

    explicit IntelGpuReader(const QString& card = QStringLiteral("card0"), const QString& sysfs_root = QString());

    // i915: <card>/gt_cur_freq_mhz; xe: <device>/tile0/gt0/freq0/cur_freq.
    double clock_mhz() override;
    // The hardware's highest clock: i915 gt_RP0_freq_mhz (else
    // gt_max_freq_mhz); xe freq0/rp0_freq (else max_freq).
    double max_clock_mhz() override;

private:
    hostroot::KeptFile _cur_i915;
    hostroot::KeptFile _cur_xe;
    hostroot::KeptFile _rp0_i915;
    hostroot::KeptFile _max_i915;
    hostroot::KeptFile _rp0_xe;
    hostroot::KeptFile _max_xe;
};
