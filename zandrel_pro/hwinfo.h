#pragma once
// CPU and GPU identity and the live metrics of the Pro dashboard: model
// names, maximum and current clocks, GPU utilisation, board power and fan
// speeds. Plain functions for the GUI thread; each never fails outward.
// A value the machine does not give is unavailable (zandrel/reading.h, a
// NaN), never 0.0; a name nobody knows is "".
//
// GPU values follow the configured backend: NVML (zandrel/nvml.h) for
// "auto" and "nvml", the card's own sysfs files (the core's AMD and Intel
// readers) for "amdgpu" and "intel". Files are read under a host root
// (zandrel/hostroot.h); an empty `root` means hostroot::root().
#include "zandrel/gpu_sysfs.h"
#include "zandrel/kept_file.h"
#include "zandrel/nvml.h"
#include "zandrel/reading.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class Config;

namespace hwinfo {

// The process-wide caches of this module, touched only from the GUI
// thread. Each is fixed by its first use for the life of the process;
// tests reset them between cases.
struct Caches {
    // The cleaned CPU name; also an empty name once looked up.
    std::optional<QString> cpu_name;
    // Every cpuN/cpufreq/scaling_cur_freq that existed at the first call,
    // kept open.
    std::optional<std::vector<hostroot::KeptFile>> cpu_freq_files;
    // The NVML device of the first successful lookup.
    nvml::Device nvml_handle = nullptr;
    // Set for good by the first failed NVML initialisation or lookup.
    bool nvml_failed = false;
    // The sysfs reader of the configured AMD or Intel card, and what it was
    // made for (backend, DRM root and card); a new choice makes a new one.
    std::unique_ptr<SysfsGpuReader> sysfs;
    QString sysfs_key;

    // The CPU fan, found by the first cpu_fan() and kept: its speed file
    // and its maximum's file, both kept open. It is looked for again when its
    // file stops reading, when fan_sensor's generation moves (a new choice,
    // fan drivers loaded), for another root, and while there is none, every
    // CPU_FAN_RETRY_S seconds.
    struct CpuFan {
        QString root;
        unsigned generation = 0;
        double found_at = 0.0;     // monotonic seconds
        hostroot::KeptFile input;  // no path: no fan found
        hostroot::KeptFile max;    // its fanN_max (read each time: a chip may
                                   // give it only once its driver set the fan up)
    };
    std::optional<CpuFan> cpu_fan;

    static Caches& instance();
    void reset() { *this = Caches(); }
};

// Cleaned CPU model name from /proc/cpuinfo ("AMD Ryzen 9 5900X 12-Core"),
// read once; "" when there is none.
QString cpu_name(const QString& root = QString());
// The cleaning rules applied to a "model name" value.
QString clean_cpu_name(const QString& model_name);

// Highest current core clock in MHz: the cpufreq files, else the "cpu MHz"
// lines of /proc/cpuinfo, else unavailable.
double cpu_freq_mhz(const QString& root = QString());
// cpu0's cpuinfo_max_freq in MHz; unavailable on any failure.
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

// The GPU's name: NVML's device name, or for an AMD or Intel card its model
// (vendor::gpu_model_name: "AMD Radeon RX 7800 XT"); "" when unknown.
QString gpu_name(const GpuChoice& gpu, const QString& root = QString());
// Current and highest graphics clock in MHz.
double gpu_clock_mhz(const GpuChoice& gpu, const QString& root = QString());
double gpu_max_mhz(const GpuChoice& gpu, const QString& root = QString());
// Board power in watts, fan in per cent, load in per cent.
double gpu_power_w(const GpuChoice& gpu, const QString& root = QString());
double gpu_fan_percent(const GpuChoice& gpu, const QString& root = QString());
double gpu_usage_percent(const GpuChoice& gpu, const QString& root = QString());

// The CPU fan (fan_sensor::cpu_fan): its speed in RPM, and in per cent of
// the fan's own maximum when its chip gives one (capped at 100). A fan
// whose chip gives no maximum has no per cent; without a fan both are
// unavailable.
struct CpuFanSpeed {
    double rpm = reading::UNAVAILABLE;
    double percent = reading::UNAVAILABLE;
};
CpuFanSpeed cpu_fan(const QString& root = QString());
// cpu_fan().percent.
double cpu_fan_percent(const QString& root = QString());
// How long a machine without a CPU fan waits before looking again.
constexpr double CPU_FAN_RETRY_S = 30.0;

// Total physical memory in whole gibibytes (half to even) followed by
// " GB"; "" when the total is unknown. Touches no cache (also used off the
// GUI thread).
QString ram_size_fallback(const QString& root = QString());

}  // namespace hwinfo
