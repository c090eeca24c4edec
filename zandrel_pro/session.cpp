/*
 * Collects readings into one running session record, writes it as JSON and reads stored sessions
 * back. push and push_fps update the record in _record; stop ends it, and checkpoint stores it and
 * begins the next. Both go through store, which writes a temporary file and then gives it its
 * final name. On the way back load_all passes each file it could read to parse_record, which
 * checks the JSON form in record_from and the values in out_of_range before a record is accepted.
 * NaN stands for an unavailable reading and shapes many of the comparisons.
 */
#include "zandrel_pro/session.h"

#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/kept_files.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/tempfiles.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/record_range.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUtf8StringView>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lc_session, "zandrel.pro.session")

namespace session {

QString sessions_dir()
{
    // Worked out on the first call and kept, so a later change of the data folder is not seen.
    static const QString dir = paths::data_dir() + QStringLiteral("/sessions");
    return dir;
}

}  // namespace session

namespace {

// The value rounded to one decimal place, half to even on the exact double.
double round1(double v)
{
    if (!std::isfinite(v))
        return v;
    // Rounding goes through decimal text and back: 71.27 becomes "71.3" and then 71.3. Should the
    // text not parse, out still holds v.
    const std::string text = numtext::fixed_std(v, 1);
    double out = v;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// JSON readers reject NaN and infinities; such a value is stored as 0.0.
json::Value finite_or_zero(double v)
{
    return json::Value(std::isfinite(v) ? v : 0.0);
}

// Adds `key` with `v` when the value is available; "no data" is a missing
// member.
void add_available(json::Value& o, const char* key, double v)
{
    if (reading::available(v))
        o.add(QString::fromLatin1(key), json::Value(v));
}

QString errno_text(int err, const QString& path)
{
    return QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral(": '") + path + QLatin1Char('\'');
}

// The member names a stored session may have. to_json writes the same ones, and record_from
// refuses a file with any other, so a new member must be added here too or its files will not
// load.
const char* const FIELDS[] = {
    "started_at", "ended_at", "samples", "cpu_temp_max", "cpu_temp_avg", "gpu_temp_max",
    "gpu_temp_avg", "cpu_usage_max", "cpu_usage_avg", "mem_max", "gpu_vram_max", "fps_samples",
    "fps_max", "fps_avg", "fps_low_1pct", "fps_drop_events",
};

// The order is that of vals in record_from and of the members of FpsDropEvent; the first three are
// required.
const char* const EVENT_FIELDS[] = {"ts", "fps_from", "fps_to", "gpu_temp", "cpu_temp"};

bool take_number(const QJsonValue& v, double& out)
{
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}

bool take_integer(const QJsonValue& v, long long& out)
{
    double d = 0.0;
    // Refuses fractions such as 2.5 and anything past 9.0e15, which lies below 2^53, so the cast
    // is exact and cannot overflow.
    if (!take_number(v, d) || d != std::trunc(d) || std::fabs(d) > 9.0e15)
        return false;
    out = static_cast<long long>(d);
    return true;
}

// Builds a record from a parsed file; an empty result means success,
// otherwise the reason the file is unreadable.
QString record_from(const QJsonObject& obj, SessionRecord& r)
{
    // An unknown member fails the whole file rather than being ignored.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QString key = it.key();
        if (std::none_of(std::begin(FIELDS), std::end(FIELDS),
                         [&](const char* f) { return key == QLatin1String(f); }))
            return QStringLiteral("unexpected member '%1'").arg(key);
    }
    const auto bad = [](const char* f) { return QStringLiteral("member '%1' has the wrong type").arg(QLatin1String(f)); };
    const auto num = [&](const char* f, double& dst) {
        const QJsonValue v = obj.value(QLatin1String(f));
        // An absent member leaves dst as it was; a JSON null is present and so counts as the wrong
        // type.
        return v.isUndefined() || take_number(v, dst);
    };
    const auto integer = [&](const char* f, long long& dst) {
        const QJsonValue v = obj.value(QLatin1String(f));
        return v.isUndefined() || take_integer(v, dst);
    };
    struct NumField {
        const char* name;
        double SessionRecord::*field;
    };
    const NumField nums[] = {
        {"started_at", &SessionRecord::started_at},       {"ended_at", &SessionRecord::ended_at},
        {"cpu_temp_max", &SessionRecord::cpu_temp_max},   {"cpu_temp_avg", &SessionRecord::cpu_temp_avg},
        {"gpu_temp_max", &SessionRecord::gpu_temp_max},   {"gpu_temp_avg", &SessionRecord::gpu_temp_avg},
        {"cpu_usage_max", &SessionRecord::cpu_usage_max}, {"cpu_usage_avg", &SessionRecord::cpu_usage_avg},
        {"mem_max", &SessionRecord::mem_max},             {"gpu_vram_max", &SessionRecord::gpu_vram_max},
        {"fps_max", &SessionRecord::fps_max},             {"fps_avg", &SessionRecord::fps_avg},
        {"fps_low_1pct", &SessionRecord::fps_low_1pct},
    };
    for (const NumField& f : nums)
        if (!num(f.name, r.*f.field))
            return bad(f.name);
    if (!integer("samples", r.samples))
        return bad("samples");
    if (!integer("fps_samples", r.fps_samples))
        return bad("fps_samples");
    // Files written before the figures were left out hold 0.0 for a
    // session without a game: no data as well.
    if (r.fps_samples == 0)
        r.fps_max = r.fps_avg = r.fps_low_1pct = reading::UNAVAILABLE;
    const QJsonValue events = obj.value(QLatin1String("fps_drop_events"));
    if (!events.isUndefined()) {
        if (!events.isArray())
            return bad("fps_drop_events");
        r.fps_drop_events.clear();
        for (const QJsonValue& e : events.toArray()) {
            const QJsonObject eo = e.toObject();
            // toObject() gives an empty object for any other type, so the type is tested before
            // the members are used.
            if (!e.isObject())
                return QStringLiteral("malformed drop event");
            // The time and the two rates always; a temperature the machine
            // did not give is left out.
            double vals[5] = {0.0, 0.0, 0.0, reading::UNAVAILABLE, reading::UNAVAILABLE};
            int found = 0;
            for (int k = 0; k < 5; ++k) {
                const QJsonValue m = eo.value(QLatin1String(EVENT_FIELDS[k]));
                if (m.isUndefined() && k >= 3)
                    continue;
                // An absent ts, fps_from or fps_to is undefined, not a number, and fails here.
                if (!take_number(m, vals[k]))
                    return QStringLiteral("malformed drop event");
                ++found;
            }
            // Each known member found was counted, so a larger size means an unknown one: ts, two
            // rates, gpu_temp and a stray member give found 4 against size 5.
            if (found != eo.size())
                return QStringLiteral("malformed drop event");
            r.fps_drop_events.push_back({vals[0], vals[1], vals[2], vals[3], vals[4]});
        }
    }
    return {};
}

// The first number of a record outside what a stored session can hold, as
// the reason the file is skipped; empty when all are in range.
QString out_of_range(const SessionRecord& r)
{
    const auto bad = [](const char* f) { return QStringLiteral("member '%1' is out of range").arg(QLatin1String(f)); };
    if (!record_range::time_ok(r.started_at))
        return bad("started_at");
    if (!record_range::time_ok(r.ended_at))
        return bad("ended_at");
    // take_integer lets negative counts through; -1 samples stops here.
    if (!record_range::count_ok(static_cast<double>(r.samples)))
        return bad("samples");
    if (!record_range::count_ok(static_cast<double>(r.fps_samples)))
        return bad("fps_samples");
    // NaN passes reading_ok, so a reading that was left out of the file does not fail the check.
    const std::pair<const char*, double> readings[] = {
        {"cpu_temp_max", r.cpu_temp_max},   {"cpu_temp_avg", r.cpu_temp_avg},   {"gpu_temp_max", r.gpu_temp_max},
        {"gpu_temp_avg", r.gpu_temp_avg},   {"cpu_usage_max", r.cpu_usage_max}, {"cpu_usage_avg", r.cpu_usage_avg},
        {"mem_max", r.mem_max},             {"gpu_vram_max", r.gpu_vram_max},   {"fps_max", r.fps_max},
        {"fps_avg", r.fps_avg},             {"fps_low_1pct", r.fps_low_1pct},
    };
    for (const auto& [name, v] : readings)
        if (!record_range::reading_ok(v))
            return bad(name);
    for (const FpsDropEvent& e : r.fps_drop_events)
        if (!record_range::time_ok(e.ts) || !record_range::reading_ok(e.fps_from) || !record_range::reading_ok(e.fps_to)
            || !record_range::reading_ok(e.gpu_temp) || !record_range::reading_ok(e.cpu_temp))
            return bad("fps_drop_events");
    return {};
}

bool matches_session_name(const char* name)
{
    const size_t len = std::strlen(name);
    // 13 is the 8 characters of the prefix plus the 5 of the suffix, so the two cannot overlap and
    // name + len - 5 stays inside the name. "session_.json" is the shortest match.
    return len >= 13 && std::strncmp(name, "session_", 8) == 0 && std::strcmp(name + len - 5, ".json") == 0;
}

// The session files in `dir`, sorted; nothing when the folder cannot be
// listed (missing, or a listing that failed half way).
std::optional<std::vector<std::string>> session_names(const QString& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.toLocal8Bit().constData());
    if (!d)
        return std::nullopt;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        if (matches_session_name(e->d_name))
            names.emplace_back(e->d_name);
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    const int list_err = errno;
    ::closedir(d);
    if (list_err != 0)
        return std::nullopt;
    // readdir gives no fixed order. By bytes '.' comes before '_', so session_1700000000.json
    // sorts ahead of session_1700000000_0001.json.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

bool FpsDropEvent::operator==(const FpsDropEvent& o) const
{
    // A temperature may be NaN, which == finds unequal even to itself, so the temperatures are
    // compared with reading::same.
    return ts == o.ts && fps_from == o.fps_from && fps_to == o.fps_to && reading::same(gpu_temp, o.gpu_temp)
           && reading::same(cpu_temp, o.cpu_temp);
}

bool SessionRecord::operator==(const SessionRecord& o) const
{
    // A new floating-point member must be added here, or two records that differ in it would
    // compare equal.
    const double SessionRecord::*const values[] = {
        &SessionRecord::started_at,    &SessionRecord::ended_at,      &SessionRecord::cpu_temp_max,
        &SessionRecord::cpu_temp_avg,  &SessionRecord::gpu_temp_max,  &SessionRecord::gpu_temp_avg,
        &SessionRecord::cpu_usage_max, &SessionRecord::cpu_usage_avg, &SessionRecord::mem_max,
        &SessionRecord::gpu_vram_max,  &SessionRecord::fps_max,       &SessionRecord::fps_avg,
        &SessionRecord::fps_low_1pct,
    };
    for (const auto field : values)
        if (!reading::same(this->*field, o.*field))
            return false;
    return samples == o.samples && fps_samples == o.fps_samples && fps_drop_events == o.fps_drop_events;
}

double SessionRecord::duration_s(double now) const
{
    // An ended_at of 0.0 marks a session still running, measured up to now: started at 1000 with
    // now at 1090 gives 90.
    return (ended_at != 0.0 ? ended_at : now) - started_at;
}

double SessionRecord::duration_s() const
{
    return duration_s(timebase::wall_seconds());
}

SessionTracker::SessionTracker(QString dir, session::WallClock clock)
    : _dir(dir.isEmpty() ? session::sessions_dir() : std::move(dir)),
      _clock(clock ? std::move(clock) : session::WallClock(timebase::wall_seconds))
{
}

SessionTracker& SessionTracker::instance()
{
    static auto* tracker = new SessionTracker();  // outlives static destruction
    return *tracker;
}

double SessionTracker::Mean::add(double v)
{
    // An unavailable value changes neither sum nor count, so the mean so far is returned again:
    // 60, unavailable, 70 give 60, 60, 65.
    if (reading::available(v)) {
        sum += v;
        ++n;
    }
    return n > 0 ? sum / static_cast<double>(n) : reading::UNAVAILABLE;
}

void SessionTracker::start()
{
    // A record still under way is replaced without being stored; stop or checkpoint must come
    // first to keep it.
    _record = SessionRecord{};
    _record->started_at = _clock();
    _cpu_t = _gpu_t = _cpu_u = Mean{};
    _sum_fps = 0.0;
    _last_fps = _last_drop_ts = 0.0;
    _last_gpu_t = _last_cpu_t = reading::UNAVAILABLE;
}

std::optional<SessionRecord> SessionTracker::stop()
{
    if (!_record)
        return std::nullopt;
    SessionRecord r = std::move(*_record);
    // The tracker is idle before the write begins, so a failed store does not bring the session
    // back; the caller still receives the record.
    _record.reset();
    r.ended_at = _clock();
    store(r);
    return r;
}

SessionTracker::Checkpoint SessionTracker::checkpoint()
{
    // With nothing running there is nothing to store: a session begins and the result is empty.
    if (!_record) {
        start();
        return {};
    }
    // A copy is closed and stored while _record stays open, so that after a failed write the
    // session runs on with its figures intact and a later checkpoint can store them.
    SessionRecord r = *_record;
    r.ended_at = _clock();
    Checkpoint out;
    // An empty path is how store reports failure.
    if (store(r, &out.error).isEmpty())
        return out;
    out.stored = std::move(r);
    start();
    return out;
}

void SessionTracker::push(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram)
{
    // The first reading opens a session by itself, whereas push_fps drops a rate that arrives
    // without one.
    if (!_record)
        start();
    SessionRecord& r = *_record;
    r.samples += 1;
    // A comparison with NaN is false, so the negated form is true while field is still
    // unavailable; field < v would keep it NaN for good.
    const auto peak = [](double& field, double v) {
        if (reading::available(v) && !(field >= v))
            field = v;  // also the first available value over "no data"
    };
    peak(r.cpu_temp_max, cpu_t);
    peak(r.gpu_temp_max, gpu_t);
    peak(r.cpu_usage_max, cpu_u);
    peak(r.mem_max, mem);
    peak(r.gpu_vram_max, gpu_vram);
    r.cpu_temp_avg = _cpu_t.add(cpu_t);
    r.gpu_temp_avg = _gpu_t.add(gpu_t);
    r.cpu_usage_avg = _cpu_u.add(cpu_u);
    // Stored even when unavailable, so that push_fps judges a drop by the latest reading and not
    // by an older temperature.
    _last_gpu_t = gpu_t;
    _last_cpu_t = cpu_t;
}

std::optional<FpsDropEvent> SessionTracker::push_fps(double fps, double /*avg_fps*/, double fps_1pct_low)
{
    if (!_record)
        return std::nullopt;
    if (!std::isfinite(fps) || fps <= 0)
        return std::nullopt;  // a missing frame rate enters nothing
    SessionRecord& r = *_record;
    r.fps_samples += 1;
    if (!(r.fps_max >= fps))
        r.fps_max = fps;  // also the first rate over "no data"
    // The mean of the rows themselves: the worker's running average already
    // weighs every earlier row, so averaging it again would count the
    // first rows of a game many times over.
    _sum_fps += fps;
    r.fps_avg = _sum_fps / static_cast<double>(r.fps_samples);
    // Keeps the lowest 1% figure seen, with the negated comparison letting the first one replace
    // NaN.
    if (std::isfinite(fps_1pct_low) && fps_1pct_low > 0 && !(r.fps_low_1pct <= fps_1pct_low))
        r.fps_low_1pct = fps_1pct_low;

    std::optional<FpsDropEvent> event;
    const double prev = _last_fps;
    // The drop is a share of the previous rate: 100 to 60 gives 0.4. prev is 0 after start, so the
    // first rate has nothing to drop from, and an unavailable GPU temperature fails the last
    // comparison, so no event arises.
    if (prev > 0 && fps > 0 && (prev - fps) / prev >= session::FPS_DROP_RATIO
        && _last_gpu_t >= session::FPS_DROP_GPU_C) {
        const double now = _clock();
        // The cooldown runs from the last recorded event, as _last_drop_ts moves only when one is
        // added; the size limit bounds the record.
        if (now - _last_drop_ts >= session::FPS_EVENT_COOLDOWN_S
            && r.fps_drop_events.size() < static_cast<size_t>(session::FPS_EVENTS_MAX)) {
            event = FpsDropEvent{now, round1(prev), round1(fps), round1(_last_gpu_t), round1(_last_cpu_t)};
            r.fps_drop_events.push_back(*event);
            _last_drop_ts = now;
        }
    }
    // Each valid rate becomes the base of the next comparison, so a slow slide in small steps is
    // not seen as one drop.
    _last_fps = fps;
    return event;
}

QByteArray SessionTracker::to_json(const SessionRecord& r)
{
    json::Value events = json::Value::array();
    for (const FpsDropEvent& e : r.fps_drop_events) {
        json::Value ev = json::Value::object();
        ev.add(QStringLiteral("ts"), finite_or_zero(e.ts))
            .add(QStringLiteral("fps_from"), finite_or_zero(e.fps_from))
            .add(QStringLiteral("fps_to"), finite_or_zero(e.fps_to));
        // A missing temperature is left out, which record_from accepts for these two members but
        // not for the three above.
        add_available(ev, "gpu_temp", e.gpu_temp);
        add_available(ev, "cpu_temp", e.cpu_temp);
        events.push(std::move(ev));
    }
    json::Value o = json::Value::object();
    o.add(QStringLiteral("started_at"), finite_or_zero(r.started_at))
        .add(QStringLiteral("ended_at"), finite_or_zero(r.ended_at))
        .add(QStringLiteral("samples"), r.samples);
    add_available(o, "cpu_temp_max", r.cpu_temp_max);
    add_available(o, "cpu_temp_avg", r.cpu_temp_avg);
    add_available(o, "gpu_temp_max", r.gpu_temp_max);
    add_available(o, "gpu_temp_avg", r.gpu_temp_avg);
    add_available(o, "cpu_usage_max", r.cpu_usage_max);
    add_available(o, "cpu_usage_avg", r.cpu_usage_avg);
    add_available(o, "mem_max", r.mem_max);
    add_available(o, "gpu_vram_max", r.gpu_vram_max);
    o.add(QStringLiteral("fps_samples"), r.fps_samples);
    // No game, no frame rate: the figures are left out, as a missing
    // temperature is.
    add_available(o, "fps_max", r.fps_max);
    add_available(o, "fps_avg", r.fps_avg);
    add_available(o, "fps_low_1pct", r.fps_low_1pct);
    o.add(QStringLiteral("fps_drop_events"), std::move(events));
    return o.dump(2);
}

QString SessionTracker::store(const SessionRecord& r, QString* error)
{
    // A session that cannot be stored is said on screen (KeptFiles) until
    // one is stored.
    const auto fail = [this, error](int err, const QString& path) {
        const QString why = errno_text(err, path);
        qCWarning(lc_session).noquote() << QStringLiteral("Session not saved (disk error): %1").arg(why);
        KeptFiles::instance().write_failed(QString::fromLatin1(unsaved::SESSION), _dir,
                                           QString::fromLocal8Bit(std::strerror(err)));
        if (error)
            *error = why;
        return QString();
    };
    const auto stored = [](const QString& path) {
        KeptFiles::instance().write_succeeded(QString::fromLatin1(unsaved::SESSION));
        return path;
    };
    // errno may be 0 here although the folder could not be made; EIO then gives the message a
    // cause.
    if (!paths::make_dirs(_dir))
        return fail(errno ? errno : EIO, _dir);

    // The file is complete and private (0600) before it gets its name: it is
    // written under a temporary name and then linked in, so a crash while
    // writing never leaves a broken session behind.
    const QString tmp = tempfiles::stem_path(_dir, session::TEMP_STEM, ::getpid());
    const QByteArray tmp_path = tmp.toLocal8Bit();
    ::unlink(tmp_path.constData());
    // O_EXCL with O_NOFOLLOW means the data goes into a file created by this call, not into one or
    // through a link already at the name. It is also why a leftover is unlinked first.
    const int fd = ::open(tmp_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(errno, tmp);
    // The mode given to open is narrowed by the umask; fchmod sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0 && fileio::write_all(fd, to_json(r));
    int err = errno;
    // Some file systems report a write error only on close, so that counts as a failure too, but
    // it does not replace an earlier cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp_path.constData());
        return fail(err, tmp);
    }

    // One file per start second; a later session of the same second gets a
    // numbered name that sorts after the first one ("session_N_0001.json"),
    // so neither overwrites the other.
    const double whole = std::isfinite(r.started_at) ? std::trunc(r.started_at) : 0.0;
    // A start at 1700000000.9 gives session_1700000000; the fraction is cut off, not rounded.
    const QString stem = _dir + QStringLiteral("/session_") + numtext::fixed(whole, 0);
    for (int n = 0; n < 10000; ++n) {
        const QString target = n == 0 ? stem + QStringLiteral(".json")
                                      : stem + QStringLiteral("_%1.json").arg(n, 4, 10, QLatin1Char('0'));
        const QByteArray target_path = target.toLocal8Bit();
        // link fails with EEXIST when the name is taken, so testing and claiming it are one step;
        // rename would replace the file there.
        if (::link(tmp_path.constData(), target_path.constData()) == 0) {
            ::unlink(tmp_path.constData());
            return stored(target);
        }
        if (errno == EEXIST)
            continue;
        // A file system without hard links: take the name when it is free.
        struct stat st {};
        // rename overwrites, so the name is looked at first; lstat also sees a dangling link.
        if (::lstat(target_path.constData(), &st) == 0)
            continue;
        if (::rename(tmp_path.constData(), target_path.constData()) == 0)
            return stored(target);
        err = errno;
        ::unlink(tmp_path.constData());
        return fail(err, target);
    }
    ::unlink(tmp_path.constData());
    // Reached when the plain name and the 9999 numbered ones are all taken.
    return fail(EEXIST, stem + QStringLiteral(".json"));
}

std::vector<SessionRecord> SessionTracker::load_all()
{
    return session::load_all();
}

namespace session {

std::vector<SessionRecord> load_all(const QString& dir_arg)
{
    const QString dir = dir_arg.isEmpty() ? sessions_dir() : dir_arg;
    const std::optional<std::vector<std::string>> names = session_names(dir);
    if (!names)
        return {};  // a missing directory, or one that cannot be listed

    std::vector<SessionRecord> out;
    for (const std::string& name_std : *names) {
        const QString name = QString::fromLocal8Bit(name_std.c_str());
        const auto skip = [&](const QString& why) {
            qCWarning(lc_session).noquote() << QStringLiteral("Skipping unreadable session %1: %2").arg(name, why);
        };
        // One file that cannot be read costs that file, not the history.
        const QString path = dir + QLatin1Char('/') + name;
        const fileio::ReadResult file = fileio::read_regular(path, fileio::RECORD_MAX_BYTES);
        if (!file.data) {
            skip(file.reason(fileio::RECORD_MAX_BYTES));
            continue;
        }
        QString why;
        std::optional<SessionRecord> r = parse_record(*file.data, &why);
        if (!r) {
            skip(why);
            continue;
        }
        out.push_back(std::move(*r));
    }
    return out;
}

std::optional<quint64> folder_stamp(const QString& dir_arg)
{
    const QString dir = dir_arg.isEmpty() ? sessions_dir() : dir_arg;
    const std::optional<std::vector<std::string>> names = session_names(dir);
    if (!names)
        return std::nullopt;
    // Opened once so that each fstatat below resolves its name in this same folder.
    const int dfd = ::open(dir.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return std::nullopt;
    // FNV-1a over each file's name and what a change of it changes: size,
    // inode (a replacement), modification and change times (an edit, even
    // one that puts the old modification time back).
    quint64 h = 14695981039346656037ULL;
    const auto fold = [&h](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            h ^= p[i];
            h *= 1099511628211ULL;
        }
    };
    for (const std::string& name : *names) {
        // The extra byte is the terminating zero, which separates names: "ab", "c" and "a", "bc"
        // would otherwise feed the same bytes.
        fold(name.c_str(), name.size() + 1);
        struct stat st {};
        // A file that vanished or cannot be examined still marks the stamp, through its error
        // number.
        if (::fstatat(dfd, name.c_str(), &st, 0) != 0) {
            const int err = errno;
            fold(&err, sizeof err);
            continue;
        }
        const long long fields[] = {static_cast<long long>(st.st_size), static_cast<long long>(st.st_ino),
                                    static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                                    static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec};
        fold(fields, sizeof fields);
    }
    ::close(dfd);
    return h;
}

std::optional<SessionRecord> parse_record(const QByteArray& data, QString* why)
{
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (!QUtf8StringView(data).isValidUtf8())
        return fail(QStringLiteral("not valid UTF-8 text"));
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &perr);
    if (perr.error != QJsonParseError::NoError)
        return fail(perr.errorString());
    if (!doc.isObject())
        return fail(QStringLiteral("top level is not an object"));
    // A missing member keeps the default of a new record.
    SessionRecord r;
    // Only a file without started_at keeps this value.
    r.started_at = timebase::wall_seconds();
    QString reason = record_from(doc.object(), r);
    if (reason.isEmpty())
        reason = out_of_range(r);
    if (!reason.isEmpty())
        return fail(reason);
    return r;
}

}  // namespace session
