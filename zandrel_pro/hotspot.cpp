#include "zandrel_pro/hotspot.h"

#include "zandrel/fileio.h"
#include "zandrel/hostroot.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/paths.h"
#include "zandrel/timebase.h"
#include "zandrel/vendor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace hotspot {

namespace {

std::optional<double> read_millidegrees(const QString& path)
{
    const auto v = hostroot::read_int(path);
    if (!v)
        return std::nullopt;
    return static_cast<double>(*v) / 1000.0;
}

// Entries of `dir` whose names begin with `prefix` (no hidden files).
QStringList entries_with_prefix(const QString& dir, const QString& prefix)
{
    return QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                               QDir::NoSort);
}

}  // namespace

QString history_path()
{
    return paths::home() + QStringLiteral("/.local/share/zandrel/hotspot_history.json");
}

QString default_sysfs_root()
{
    return hostroot::path(QStringLiteral("/sys/class/drm"));
}

std::optional<std::pair<double, double>> read_gpu_edge_junction(const QString& sysfs_root)
{
    const QString root = sysfs_root.isEmpty() ? default_sysfs_root() : sysfs_root;
    // card*/device/hwmon/hwmon*/name, in ascending order of the whole path.
    QStringList names;
    for (const QString& card : entries_with_prefix(root, QStringLiteral("card"))) {
        const QString hw = root + QLatin1Char('/') + card + QStringLiteral("/device/hwmon");
        for (const QString& mon : entries_with_prefix(hw, QStringLiteral("hwmon"))) {
            const QString name = hw + QLatin1Char('/') + mon + QStringLiteral("/name");
            if (QFileInfo::exists(name))
                names << name;
        }
    }
    std::sort(names.begin(), names.end());

    for (const QString& name : names) {
        const auto driver = hostroot::read_trimmed(name);
        if (!driver || *driver != vendor::HWMON_AMDGPU)
            continue;
        const QString dir = QFileInfo(name).path();
        const auto edge = read_millidegrees(dir + QStringLiteral("/temp1_input"));
        const auto junction = read_millidegrees(dir + QStringLiteral("/temp2_input"));
        if (edge && junction)
            return std::make_pair(*edge, *junction);
    }
    return std::nullopt;
}

std::vector<HotspotSample> load_history(const QString& path)
{
    const std::optional<QJsonDocument> doc = fileio::read_json(path.isEmpty() ? history_path() : path);
    if (!doc || !doc->isArray())
        return {};
    std::vector<HotspotSample> out;
    for (const QJsonValue& v : doc->array()) {
        if (!v.isObject())
            return {};
        const QJsonObject o = v.toObject();
        const QJsonValue ts = o.value(QStringLiteral("ts"));
        const QJsonValue delta = o.value(QStringLiteral("delta"));
        if (!ts.isDouble() || !delta.isDouble())
            return {};
        out.push_back({ts.toDouble(), delta.toDouble()});
    }
    return out;
}

RecordOutcome maybe_record_sample(const QString& path, const QString& sysfs_root, std::optional<double> now)
{
    const auto reading = read_gpu_edge_junction(sysfs_root);
    if (!reading)
        return RecordOutcome::NoReading;
    const QString file = path.isEmpty() ? history_path() : path;
    const double t = now ? *now : timebase::wall_seconds();

    std::vector<HotspotSample> history = load_history(file);
    if (!history.empty() && t - history.back().ts < MIN_INTERVAL_S)
        return RecordOutcome::TooSoon;

    history.push_back({t, reading->second - reading->first});
    json::Value arr = json::Value::array();
    for (const auto& s : history)
        arr.push(json::Value::object().add(QStringLiteral("ts"), s.ts).add(QStringLiteral("delta"), s.delta));

    if (!paths::make_dirs(QFileInfo(file).path()))
        return RecordOutcome::WriteFailed;
    return fileio::replace(file, arr.dump()) ? RecordOutcome::Recorded : RecordOutcome::WriteFailed;
}

std::optional<HotspotTrend> analyze_trend(const std::optional<std::vector<HotspotSample>>& history,
                                          const QString& path, std::optional<double> now, int window_days)
{
    const std::vector<HotspotSample> samples = history ? *history : load_history(path);
    if (samples.size() < 2)
        return std::nullopt;
    const double t = now ? *now : timebase::wall_seconds();
    const double start = t - static_cast<double>(window_days) * DAY_S;

    const HotspotSample* first = nullptr;
    const HotspotSample* last = nullptr;
    int kept = 0;
    for (const auto& s : samples) {
        if (s.ts >= start) {
            if (!first)
                first = &s;
            last = &s;
            ++kept;
        }
    }
    if (kept < 2)
        return std::nullopt;
    HotspotTrend trend;
    trend.delta_then = first->delta;
    trend.delta_now = last->delta;
    trend.growth = last->delta - first->delta;
    trend.window_days = window_days;
    return trend;
}

}  // namespace hotspot
