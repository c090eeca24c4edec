#pragma once
// Long-term trend of an AMD GPU's junction-minus-edge temperature gap.
//
// A widening gap on unchanged hardware points to drying thermal paste. At
// most one sample per 20 hours is kept in hotspot_history.json under
// ~/.local/share/zandrel (always under the home directory), a one-line JSON
// array of {"ts": seconds, "delta": °C}. Only amdgpu exposes both sensors
// (temp1_input edge, temp2_input junction on one hwmon device).
//
// Every argument can be pointed elsewhere for tests; an empty text or an
// absent value means the default.
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace hotspot {

constexpr double MIN_INTERVAL_S = 72000.0;  // 20 hours between samples
constexpr int DEFAULT_WINDOW_DAYS = 60;
constexpr double DAY_S = 86400.0;

struct HotspotSample {
    double ts = 0.0;     // wall-clock seconds since the epoch
    double delta = 0.0;  // junction minus edge, °C
};

struct HotspotTrend {
    double delta_then = 0.0;  // oldest gap inside the window
    double delta_now = 0.0;   // newest gap inside the window
    double growth = 0.0;      // delta_now - delta_then
    int window_days = DEFAULT_WINDOW_DAYS;
};

// ~/.local/share/zandrel/hotspot_history.json
QString history_path();
// The DRM class directory under the host root (/sys/class/drm).
QString default_sysfs_root();

// (edge °C, junction °C) of the first amdgpu hwmon device, in ascending
// path order of card*/device/hwmon/hwmon*/name, that has both values.
std::optional<std::pair<double, double>> read_gpu_edge_junction(const QString& sysfs_root = QString());

// The history file as read: its samples, or why there are none.
struct History {
    enum class Status {
        Ok,
        Missing,     // no file yet
        Unreadable,  // there, but not a regular file within the cap, or not
                     // an array of samples with numeric ts and delta in range
    };
    Status status = Status::Missing;
    std::vector<HotspotSample> samples;
};
History read_history(const QString& path = QString());

// The stored samples; a missing, unreadable or malformed file gives none.
std::vector<HotspotSample> load_history(const QString& path = QString());

enum class RecordOutcome {
    NoReading,    // no amdgpu edge and junction values: nothing touched
    TooSoon,      // the last sample is less than 20 hours old
    Recorded,     // one sample appended and the file rewritten
    WriteFailed,  // the file could not be written (the old one is kept)
};

// Appends the current gap when the last sample is at least 20 hours old. A
// history that is there but cannot be read is never written over: it is
// moved aside (fileio::keep_aside, noted in KeptFiles for the window's
// notice) and a new history begins with this sample; when it cannot be
// moved, nothing is written (WriteFailed).
RecordOutcome maybe_record_sample(const QString& path = QString(), const QString& sysfs_root = QString(),
                                  std::optional<double> now = std::nullopt);

// The trend over the last `window_days` days: the first and last samples
// inside the window. Needs at least two samples there.
std::optional<HotspotTrend> analyze_trend(const std::optional<std::vector<HotspotSample>>& history = std::nullopt,
                                          const QString& path = QString(),
                                          std::optional<double> now = std::nullopt,
                                          int window_days = DEFAULT_WINDOW_DAYS);

}  // namespace hotspot
