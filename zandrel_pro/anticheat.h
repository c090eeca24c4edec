#pragma once
// Why no frame rate arrives: anti-cheat services that refuse injected
// Vulkan layers, and the hint the FPS panel shows.
#include <QString>

#include <optional>

namespace anticheat {

// The vendor name of the first known anti-cheat service found running in
// <proc_dir> (default: /proc of the host root), or nothing.
std::optional<QString> detect_running_anticheat(const QString& proc_dir = {});

// The hint for a capture that has not delivered a frame rate, or nothing.
std::optional<QString> diagnose_missing_fps(bool capture_enabled, bool ever_received_data,
                                            double seconds_since_enabled,
                                            const std::optional<QString>& anticheat_name,
                                            double timeout_s = 20.0);

}  // namespace anticheat
