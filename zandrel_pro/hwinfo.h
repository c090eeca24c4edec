#pragma once
// CPU and GPU identity and the live metrics of the Pro dashboard: model
// names, maximum and current clocks, GPU utilisation, board power and fan
// speeds. Plain functions for the GUI thread; each gives "" or 0.0 when its
// source is missing and never fails outward.
//
// GPU values come from NVML (zandrel/nvml.h); the current GPU clock also
// has a sysfs path for AMD and Intel cards. Files are read under a host
// root (zandrel/hostroot.h); an empty `root` means hostroot::root().
#include "zandrel/nvml.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

class Config;

namespace hwinfo {

// The process-wide caches of this module, touched only from the GUI
// thread. Each is fixed by its first use for the life of the process;
// tests reset them between cases.
struct Caches {
    // The cleaned CPU name; also an empty name once looked up.
    std::optional<QString> cpu_name;
    // Every cpuN/cpufreq/scaling_cur_freq that existed at the first call.
    std::optional<QStringList> cpu_freq_files;
    // The NVML device of the first successful lookup.
    nvml::Device nvml_handle = nullptr;
    // Set for good by the first failed NVML initialisation or lookup.
    bool nvml_failed = false;
    // The freq1_input files below each DRM device directory's hwmon/,
    // listed once per device directory.
    std::map<QString, QStringList> gpu_freq_files;

    static Caches& instance();
    void reset() { *this = Caches(); }
};

// Cleaned CPU model name from /proc/cpuinfo ("AMD Ryzen 9 5900X 12-Core"),
// read once; "" when there is none.
QString cpu_name(const QString& root = QString());
// The cleaning rules applied to a "model name" value.
QString clean_cpu_name(const QString& model_name);

// Highest current core clock in MHz: the cpufreq files, else the "cpu MHz"
// lines of /proc/cpuinfo, else 0.0.
double cpu_freq_mhz(const QString& root = QString());
// cpu0's cpuinfo_max_freq in MHz; 0.0 on any failure.
double cpu_max_mhz(const QString& root = QString());

// The GPU to read: the backend, NVML index and DRM card the settings
// name. The dashboard takes it once, as the sensor worker does, so every
// value of its GPU panel comes from the same card until the next start.
// A Config stands for the GPU its settings name now.
struct GpuChoice {
    QString backend;
    qint64 index = 0;
    QString card;

    GpuChoice() = default;
    GpuChoice(const Config& config);  // implicit on purpose
};

// NVML device name, only for the "auto" and "nvml" backends; "" otherwise.
QString gpu_name(const GpuChoice& gpu);
// Current GPU clock in MHz: NVML (auto/nvml backends), else the card's
// hwmon freq1_input, else the active pp_dpm_sclk level, else 0.0.
double gpu_clock_mhz(const GpuChoice& gpu, const QString& root = QString());
// NVML-only values; 0.0 without NVML, whatever the configured backend.
double gpu_max_mhz(const GpuChoice& gpu);
double gpu_power_w(const GpuChoice& gpu);
double gpu_fan_percent(const GpuChoice& gpu);
double gpu_usage_percent(const GpuChoice& gpu);

// The CPU fan's speed against the largest fan*_max of all hwmon chips
// (3000 RPM without one), capped at 100.0. The speed is fan_sensor's
// cpu_fan_rpm() under the same root, unless a source is set below.
double cpu_fan_percent(const QString& root = QString());
// Replaces fan_sensor::cpu_fan_rpm() as cpu_fan_percent()'s RPM source; an
// empty source restores it. A source that throws or gives 0 or less counts
// as no speed.
using FanRpmSource = std::function<double()>;
void set_cpu_fan_rpm_source(FanRpmSource source);

// Total physical memory in whole gibibytes (half to even) followed by
// " GB"; "" when the total is unknown. Touches no cache (also used off the
// GUI thread).
QString ram_size_fallback(const QString& root = QString());

}  // namespace hwinfo
