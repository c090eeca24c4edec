/*
 * Records the gap between a GPU's edge and junction temperatures over time and measures how far it
 * has grown. maybe_record_sample() reads the sensors, loads the JSON history, appends one sample
 * if enough time has passed and replaces the file. analyze_trend() compares the first and last
 * samples inside a window. Samples are expected oldest first: the interval test and the trend both
 * rely on list order, and appending keeps it.
 */
#include "zandrel_pro/hotspot.h"

#include "zandrel/fileio.h"
#include "zandrel/hostroot.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/kept_files.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/timebase.h"
#include "zandrel/vendor.h"
#include "zandrel_pro/record_range.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lc_hotspot, "zandrel.pro.hotspot")

namespace hotspot {

namespace {

// A sample as the program writes it: a time and a gap, both in range.
bool in_range(double ts, double delta)
{
    // NaN is turned away by name, apart from the range test for readings.
    return record_range::time_ok(ts) && !std::isnan(delta) && record_range::reading_ok(delta);
}

std::optional<double> read_millidegrees(const QString& path)
{
    const auto v = hostroot::read_int(path);
    if (!v)
        return std::nullopt;
    // The kernel's hwmon files give thousandths of a degree, so 54000 becomes 54.0.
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

// Returns edge first and junction second, in °C; the subtraction in maybe_record_sample() depends
// on that order.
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
    // Directory order is arbitrary, so the full paths are sorted to make the same card win on each
    // call.
    std::sort(names.begin(), names.end());

    for (const QString& name : names) {
        const auto driver = hostroot::read_trimmed(name);
        // Other drivers number their sensors differently, so temp1 and temp2 are taken as edge and
        // junction only under this driver name.
        if (!driver || *driver != vendor::HWMON_AMDGPU)
            continue;
        const QString dir = QFileInfo(name).path();
        const auto edge = read_millidegrees(dir + QStringLiteral("/temp1_input"));
        const auto junction = read_millidegrees(dir + QStringLiteral("/temp2_input"));
        // Both values must come from the same card; if one is missing, the next card is tried.
        if (edge && junction)
            return std::make_pair(*edge, *junction);
    }
    return std::nullopt;
}

History read_history(const QString& path)
{
    const QString file = path.isEmpty() ? history_path() : path;
    History h;
    const fileio::ReadResult read = fileio::read_regular(file, fileio::RECORD_MAX_BYTES);
    // A file that does not exist is a normal first start, so this returns before the status
    // becomes Unreadable and nothing is moved aside later.
    if (read.error == fileio::ReadError::Missing)
        return h;
    // Set ahead of the checks so that each early return below carries it; only reaching the end
    // changes it to Ok.
    h.status = History::Status::Unreadable;
    const auto unreadable = [&](const QString& why) {
        qCWarning(lc_hotspot).noquote() << QStringLiteral("cannot read %1: %2").arg(file, why);
        // Drops samples already taken in before the bad one, so a caller never gets half a
        // history.
        h.samples.clear();
        return h;
    };
    if (!read.data)
        return unreadable(read.reason(fileio::RECORD_MAX_BYTES));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(*read.data, &err);
    if (err.error != QJsonParseError::NoError)
        return unreadable(err.errorString());
    if (!doc.isArray())
        return unreadable(QStringLiteral("not a list of samples"));
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QJsonValue ts = o.value(QStringLiteral("ts"));
        const QJsonValue delta = o.value(QStringLiteral("delta"));
        // One bad sample rejects the whole file. Skipping it would let the next write replace the
        // file without it, while a rejected file is kept aside complete.
        if (!v.isObject() || !ts.isDouble() || !delta.isDouble() || !in_range(ts.toDouble(), delta.toDouble()))
            return unreadable(QStringLiteral("a sample without a time and gap in range"));
        h.samples.push_back({ts.toDouble(), delta.toDouble()});
    }
    h.status = History::Status::Ok;
    return h;
}

std::vector<HotspotSample> load_history(const QString& path)
{
    // The status is dropped, so a missing and an unreadable history both look empty here.
    return read_history(path).samples;
}

RecordOutcome maybe_record_sample(const QString& path, const QString& sysfs_root, std::optional<double> now)
{
    // The sensors come first, so a machine without this pair never touches the history file.
    const auto reading = read_gpu_edge_junction(sysfs_root);
    if (!reading)
        return RecordOutcome::NoReading;
    const QString file = path.isEmpty() ? history_path() : path;
    const double t = now ? *now : timebase::wall_seconds();

    History history = read_history(file);
    // Measured from the last list entry. An unreadable history has no samples, so it passes this
    // test and goes on to be moved aside.
    if (!history.samples.empty() && t - history.samples.back().ts < MIN_INTERVAL_S)
        return RecordOutcome::TooSoon;

    // A history that cannot be written is said on screen (KeptFiles) until
    // a later sample is written.
    const auto failed = [](const QString& where, const QString& why) {
        KeptFiles::instance().write_failed(QString::fromLatin1(unsaved::HOTSPOT_HISTORY), where, why);
        return RecordOutcome::WriteFailed;
    };
    // Needed before the first write, when the folder may not exist yet.
    if (!paths::make_dirs(QFileInfo(file).path()))
        return failed(QFileInfo(file).path(), QStringLiteral("cannot create the folder"));
    if (history.status == History::Status::Unreadable) {
        // Months of samples may stand behind a file that cannot be read
        // now: it goes aside, never under the new history.
        QString error;
        const std::optional<QString> kept = KeptFiles::instance().keep(
            file, QStringLiteral("The hot-spot history could not be read: the file was kept as %1, and a new history "
                                 "was started."),
            t, &error);
        if (!kept) {
            qCWarning(lc_hotspot).noquote() << QStringLiteral("cannot move the unreadable %1 aside: %2").arg(file, error);
            // Stopping here leaves the unreadable file where it is; going on would replace it with
            // a history of one sample.
            return failed(file, QStringLiteral("cannot keep the unreadable history aside: ") + error);
        }
        qCWarning(lc_hotspot).noquote() << QStringLiteral("the unreadable hot-spot history was kept as %1").arg(*kept);
    }

    // Junction minus edge: 68.0 and 54.0 are stored as a gap of 14.0. Appended at the end, where
    // the next interval test looks for the newest sample.
    history.samples.push_back({t, reading->second - reading->first});
    json::Value arr = json::Value::array();
    for (const auto& s : history.samples)
        arr.push(json::Value::object().add(QStringLiteral("ts"), s.ts).add(QStringLiteral("delta"), s.delta));
    QString error;
    // The whole list is written each time, old samples included, because the file is a single JSON
    // array.
    if (!fileio::replace(file, arr.dump(), {}, &error))
        return failed(file, error);
    KeptFiles::instance().write_succeeded(QString::fromLatin1(unsaved::HOTSPOT_HISTORY));
    return RecordOutcome::Recorded;
}

std::optional<HotspotTrend> analyze_trend(const std::optional<std::vector<HotspotSample>>& history,
                                          const QString& path, std::optional<double> now, int window_days)
{
    // A history passed in is used even when empty; only without one is the file at the path read.
    const std::vector<HotspotSample> samples = history ? *history : load_history(path);
    if (samples.size() < 2)
        return std::nullopt;
    const double t = now ? *now : timebase::wall_seconds();
    const double start = t - static_cast<double>(window_days) * DAY_S;

    // These point into the local samples vector, which must stay unchanged until the values are
    // copied out below.
    const HotspotSample* first = nullptr;
    const HotspotSample* last = nullptr;
    int kept = 0;
    for (const auto& s : samples) {
        // The start of the window is inclusive. First and last mean list positions, and the times
        // are not sorted here.
        if (s.ts >= start) {
            if (!first)
                first = &s;
            last = &s;
            ++kept;
        }
    }
    // With a single sample in the window, first and last would be the same and the growth would
    // always be zero.
    if (kept < 2)
        return std::nullopt;
    HotspotTrend trend;
    trend.delta_then = first->delta;
    trend.delta_now = last->delta;
    // From 12.0 to 18.5 gives 6.5; a gap that shrank gives a negative number. Samples between the
    // two ends have no influence.
    trend.growth = last->delta - first->delta;
    // This is the window asked for, not the time between the two samples, which may be much
    // shorter.
    trend.window_days = window_days;
    return trend;
}

}  // namespace hotspot
