#pragma once
// Cooling diagnosis from the all-time session temperatures and the GPU
// hot-spot trend: a list of findings, each with a suggestion and an
// optional suggestion link from affiliate_map.json in the Pro data folder.
#include "zandrel_pro/hotspot.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace health {

// Severity of a finding (not the alert severity of the alert rules).
enum class Severity { OK, WARM, CRITICAL };
// "ok", "warm", "critical"
QString severity_value(Severity s);

struct Condition {
    QString component;  // "GPU" or "CPU" ("System" is used by the Health panel)
    Severity severity = Severity::OK;
    QString message;
    QString suggestion;
    QString affiliate_url;  // "" means no link
};

using AffiliateMap = std::map<QString, QString>;

constexpr double HOTSPOT_GROWTH_THRESHOLD = 6.0;  // °C

// affiliate_map.json in the Pro data folder.
QString affiliate_map_path();
// Reads a link file: a JSON object whose text members are kept. A missing
// or unreadable file, malformed JSON or anything but an object gives an
// empty map.
AffiliateMap read_affiliate_map(const QString& path);
// read_affiliate_map(affiliate_map_path()), read once per process and
// remembered, also when it came out empty.
const AffiliateMap& load_affiliate_map();

// Findings in the order GPU temperature, CPU, hot spot; at most one each.
// `affiliate_map`, when given, replaces the link file.
std::vector<Condition> diagnose(double gpu_temp_avg, double gpu_temp_max, double cpu_temp_avg, double cpu_temp_max,
                                bool cpu_throttled = false,
                                const std::optional<hotspot::HotspotTrend>& hotspot_trend = std::nullopt,
                                const std::optional<AffiliateMap>& affiliate_map = std::nullopt);

}  // namespace health
