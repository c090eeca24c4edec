#pragma once
// The AMD GPU reader: amdgpu's hwmon and DRM device files.
#include "zandrel/gpu_sysfs.h"

class AmdGpuReader : public SysfsGpuReader {
public:
    static const QStringList HWMON_NAMES;  // vendor::gpu_hwmon_names("amdgpu")
    static constexpr const char* SYSFS_ENV = TEST_ROOT_ENV;

    explicit AmdGpuReader(const QString& card = QStringLiteral("card0"), const QString& sysfs_root = QString());

    // gpu_busy_percent.
    double gpu_busy() override;
    bool offers_gpu_busy() const override { return true; }
    double usage_percent() override { return gpu_busy(); }
    // mem_info_vram_used / mem_info_vram_total * 100 (not capped).
    double vram_percent() override;
    // hwmon freq1_input (Hz), else the active level of pp_dpm_sclk.
    double clock_mhz() override;
    // The highest level of pp_dpm_sclk.
    double max_clock_mhz() override;
    // The fan value is the GPU load when the card has no fan.
    GpuStats stats() override;

private:
    hostroot::KeptFile _busy;
    hostroot::KeptFile _vram_used;
    hostroot::KeptFile _vram_total;
    hostroot::KeptFile _freq;
    hostroot::KeptFile _sclk;  // pp_dpm_sclk
};
