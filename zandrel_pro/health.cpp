/*
 * Turns temperature figures and an optional hot-spot trend into a list of findings with advice.
 * diagnose() tests the GPU, the CPU and the trend in turn, and finding() builds each entry and
 * looks up its link by key. The links come from the caller's map or from a file read once per
 * process; a key without a link leaves the finding in place with an empty address.
 */
#include "zandrel_pro/health.h"

#include "zandrel/fileio.h"
#include "zandrel/datadirs.h"
#include "zandrel/numtext.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace health {

namespace {

// Uses find rather than the index operator, which would add missing keys and cannot be used on a
// const map.
QString link(const AffiliateMap& map, const char* key)
{
    const auto it = map.find(QString::fromUtf8(key));
    return it == map.end() ? QString() : it->second;
}

Condition finding(const AffiliateMap& map, const char* component, Severity sev, const QString& message,
                  const char* suggestion, const char* key)
{
    return Condition{QString::fromUtf8(component), sev, message, QString::fromUtf8(suggestion), link(map, key)};
}

QString deg(double v)
{
    return numtext::whole(v) + QStringLiteral("°C");
}

}  // namespace

QString severity_value(Severity s)
{
    switch (s) {
    case Severity::OK:
        return QStringLiteral("ok");
    case Severity::WARM:
        return QStringLiteral("warm");
    case Severity::CRITICAL:
        return QStringLiteral("critical");
    }
    // Reached only for a value outside the enumeration, such as one made by a cast.
    return QString();
}

QString affiliate_map_path()
{
    return datadirs::pro_path(QStringLiteral("affiliate_map.json"));
}

AffiliateMap read_affiliate_map(const QString& path)
{
    AffiliateMap map;
    const QJsonObject o = fileio::read_json_object(path);
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Members that are not text are skipped one by one, so a single bad entry does not cost
        // the others.
        if (it.value().isString())
            map[it.key()] = it.value().toString();
    }
    return map;
}

const AffiliateMap& load_affiliate_map()
{
    // Written once on first use (thread-safe static), only read afterwards.
    static const AffiliateMap map = read_affiliate_map(affiliate_map_path());
    return map;
}

std::vector<Condition> diagnose(double gpu_temp_avg, double gpu_temp_max, double cpu_temp_avg, double cpu_temp_max,
                                bool cpu_throttled, const std::optional<hotspot::HotspotTrend>& hotspot_trend,
                                const std::optional<AffiliateMap>& affiliate_map)
{
    // A given map wins even when it is empty, and the file is then not read at all. Both branches
    // are existing objects, so the reference copies nothing.
    const AffiliateMap& links = affiliate_map ? *affiliate_map : load_affiliate_map();
    std::vector<Condition> out;

    // The peak is tested before the average, so one card gives one finding: a peak of 90 with an
    // average of 82 is critical only, while a peak of 87 with the same average is warm. Both
    // limits are inclusive.
    if (gpu_temp_max >= 88.0) {
        out.push_back(finding(links, "GPU", Severity::CRITICAL,
                              QStringLiteral("GPU reached ") + deg(gpu_temp_max) +
                                  QStringLiteral(": sustained critical temperature."),
                              "Case fans, GPU support bracket, thermal pads", "gpu_critical"));
    } else if (gpu_temp_avg >= 80.0) {
        out.push_back(finding(links, "GPU", Severity::WARM,
                              QStringLiteral("GPU averaged ") + deg(gpu_temp_avg) +
                                  QStringLiteral(": running consistently warm."),
                              "Case airflow improvement, intake fans", "gpu_warm"));
    }

    // Throttling outranks both temperatures: with it set, a peak of 95 adds no second CPU finding.
    if (cpu_throttled) {
        out.push_back(finding(links, "CPU", Severity::CRITICAL,
                              QStringLiteral("CPU thermal throttling detected: performance is being limited."),
                              "AIO cooler, thermal paste, better air cooler", "cpu_throttled"));
    } else if (cpu_temp_max >= 92.0) {
        out.push_back(finding(links, "CPU", Severity::CRITICAL,
                              QStringLiteral("CPU reached ") + deg(cpu_temp_max) + QStringLiteral("."),
                              "Thermal paste replacement, better cooler", "cpu_critical"));
    } else if (cpu_temp_avg >= 85.0) {
        out.push_back(finding(links, "CPU", Severity::WARM,
                              QStringLiteral("CPU averaged ") + deg(cpu_temp_avg) + QStringLiteral("."),
                              "Case airflow, dust filter cleaning", "cpu_warm"));
    }

    // Independent of the GPU test above, so a GPU can have two findings. A gap that went from 12
    // to 18 has grown by 6.0 and just reaches the limit; a shrinking gap is negative and never
    // does.
    if (hotspot_trend && hotspot_trend->growth >= HOTSPOT_GROWTH_THRESHOLD) {
        out.push_back(finding(links, "GPU", Severity::WARM,
                              QStringLiteral("GPU edge↔junction delta grew ") + deg(hotspot_trend->delta_then) +
                                  QStringLiteral(" → ") + deg(hotspot_trend->delta_now) + QStringLiteral(" over ") +
                                  numtext::integer(hotspot_trend->window_days) + QStringLiteral(" days."),
                              "Repaste recommended — dried thermal paste", "gpu_hotspot_repaste"));
    }
    return out;
}

}  // namespace health
