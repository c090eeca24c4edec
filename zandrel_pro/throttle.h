#pragma once
// Why the NVIDIA GPU runs below its full clock: NVML's clocks-throttle
// reason mask turned into a state for the Throttle tab and the pop-ups.
//
// decode() is the pure part (mask -> state); detect() asks NVML for the
// mask of one device. Nothing is cached between calls: every detect()
// initialises NVML, looks the device up and reads the current mask, so a
// failure affects that call only. NVML is never shut down here.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace throttle {

// NVML's clocks-throttle reason bits.
enum class ThrottleReason : std::uint32_t {
    NONE = 0,
    IDLE = 1,
    APP_CLOCK = 2,
    POWER_LIMIT = 4,
    HW_SLOWDOWN = 8,
    SYNC_BOOST = 16,
    SW_THERMAL = 32,
    HW_THERMAL = 64,
    POWER_BRAKE = 128,
    DISPLAY_CLK = 256,
};

// The single flags from IDLE to DISPLAY_CLK, in ascending bit order.
extern const std::vector<ThrottleReason> ALL_REASONS;

// Whether the reason costs performance (power cap, hardware slowdown,
// software and hardware thermal slowdown, power brake).
bool costs_performance(ThrottleReason reason);
// Short label ("Power limit hit") and detail sentence of a single flag;
// "" for NONE.
QString label(ThrottleReason reason);
QString detail(ThrottleReason reason);

extern const char* const UNAVAILABLE_SUMMARY;
extern const char* const FULL_SPEED_SUMMARY;
extern const char* const INTENTIONAL_SUMMARY;

struct ThrottleState {
    bool supported = false;
    bool throttling = false;
    // Every active reason, single flags in ascending bit order, never NONE.
    std::vector<ThrottleReason> reasons;
    QString summary;
    // Detail sentences, performance reasons first.
    QStringList details;

    // "none", "info", "warn" or "crit".
    QString severity() const;
};

// The state of a device whose reason mask NVML reported. Bits that match
// no flag are ignored.
ThrottleState decode(std::uint64_t mask);

// The state for "NVML could not answer".
ThrottleState unavailable();

// Asks NVML about device `gpu_index`; never fails outward.
ThrottleState detect(unsigned gpu_index = 0);

}  // namespace throttle
