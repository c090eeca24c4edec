#pragma once
// Session recording: the process-wide SessionTracker folds every sensor
// reading and frame-rate update into the running SessionRecord (counts,
// running maxima and means, frame-rate drops while the GPU is hot) and stores
// each finished session as one JSON file in the sessions directory.
//
// Everything here runs on the GUI thread (or on the main thread before the
// event loop and in the exit hooks); nothing is locked.
#include "zandrel/reading.h"
#include "zandrel/timebase.h"

#include <QByteArray>
#include <QtGlobal>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace session {

inline constexpr double FPS_DROP_RATIO = 0.3;
inline constexpr double FPS_DROP_GPU_C = 80.0;
inline constexpr double FPS_EVENT_COOLDOWN_S = 5.0;
inline constexpr int FPS_EVENTS_MAX = 50;

// Wall-clock time in epoch seconds with fraction.
using WallClock = timebase::Clock;

// $XDG_DATA_HOME/zandrel/sessions (else ~/.local/share/zandrel/sessions),
// worked out at the first call and kept for the life of the process.
QString sessions_dir();
// A session is written as ".session-<pid>.tmp" in the sessions directory
// before it takes its name (tempfiles::stem_path).
inline const QString TEMP_STEM = QStringLiteral("session");

}  // namespace session

struct SessionRecord;

namespace session {

// The sessions stored in `dir` (empty: sessions_dir()), oldest first.
// A file that cannot be read or parsed is skipped with a warning and the
// rest are returned; a directory that cannot be listed gives an empty list.
std::vector<SessionRecord> load_all(const QString& dir = {});

// The session files of `dir` (empty: sessions_dir()) as the folder lists
// them, folded into one number: it changes whenever a session is stored,
// removed, replaced or edited, and costs a listing, not a read. Nothing when
// the folder cannot be listed.
std::optional<quint64> folder_stamp(const QString& dir = {});

// One session file's text as load_all() reads it: the record, or nothing
// with the reason in `why`. A missing member keeps the default of a new
// record (started_at: now).
std::optional<SessionRecord> parse_record(const QByteArray& data, QString* why = nullptr);

}  // namespace session

// One recorded frame-rate drop. A temperature the machine did not give is
// unavailable and left out of the file.
struct FpsDropEvent {
    double ts = 0.0;
    double fps_from = 0.0;
    double fps_to = 0.0;
    double gpu_temp = reading::UNAVAILABLE;
    double cpu_temp = reading::UNAVAILABLE;

    // Member by member; two unavailable values are the same.
    bool operator==(const FpsDropEvent& o) const;
};

// One recorded session. The field order is the member order of its file.
// A figure of a sensor that gave no reading during the session (no CPU
// temperature in a virtual machine, no GPU) is unavailable (reading.h); its
// file leaves that member out, and a missing member reads back unavailable.
struct SessionRecord {
    double started_at = 0.0;
    double ended_at = 0.0;  // 0.0 while the session runs
    long long samples = 0;
    double cpu_temp_max = reading::UNAVAILABLE;
    double cpu_temp_avg = reading::UNAVAILABLE;
    double gpu_temp_max = reading::UNAVAILABLE;
    double gpu_temp_avg = reading::UNAVAILABLE;
    double cpu_usage_max = reading::UNAVAILABLE;
    double cpu_usage_avg = reading::UNAVAILABLE;
    double mem_max = reading::UNAVAILABLE;
    double gpu_vram_max = reading::UNAVAILABLE;
    // Frame-rate figures: unavailable while no game ran (no samples), and
    // then left out of the file like a missing temperature.
    long long fps_samples = 0;
    double fps_max = reading::UNAVAILABLE;
    double fps_avg = reading::UNAVAILABLE;       // the mean of every frame-rate row
    double fps_low_1pct = reading::UNAVAILABLE;  // until a 1 % low is reported
    std::vector<FpsDropEvent> fps_drop_events;

    // Length in seconds; a running session counts up to `now`.
    double duration_s(double now) const;
    double duration_s() const;

    // Member by member; two unavailable values are the same.
    bool operator==(const SessionRecord& o) const;
};

class SessionTracker {
public:
    // `dir`: where sessions are stored (empty: session::sessions_dir()).
    explicit SessionTracker(QString dir = {}, session::WallClock clock = {});

    // The process's one tracker, created idle on first use. It is never
    // destroyed, so the exit hooks can still reach it.
    static SessionTracker& instance();

    bool active() const { return _record.has_value(); }
    // The running session's record (owned by the tracker), or null.
    const SessionRecord* record() const { return _record ? &*_record : nullptr; }

    // Begins a new session; a running one is dropped without being stored.
    void start();
    // Ends the running session, stores it and returns it.
    std::optional<SessionRecord> stop();

    // The checkpoint: stores the running session and starts the next one at
    // once. A session that cannot be stored is not ended: it keeps running
    // untouched, nothing is returned and `error` says why. Without a
    // running session it only starts one.
    struct Checkpoint {
        std::optional<SessionRecord> stored;
        QString error;  // empty unless the store failed
    };
    Checkpoint checkpoint();

    // One sensor reading; starts a session when none runs. An unavailable
    // value enters no maximum and no mean.
    void push(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram);
    // One frame-rate update (one row of the game's log); ignored while
    // idle, and when the rate is no finite positive number. The session keeps the mean of the rows (`avg_fps`, the worker's
    // running average, is not averaged again). Returns the drop it
    // recorded, if any.
    std::optional<FpsDropEvent> push_fps(double fps, double avg_fps, double fps_1pct_low);

    // The stored sessions of the default directory, oldest first
    // (session::load_all).
    static std::vector<SessionRecord> load_all();

    const QString& dir() const { return _dir; }

    // The exact bytes of a session file for `record`.
    static QByteArray to_json(const SessionRecord& record);

private:
    // Writes the record; returns the file written, or an empty text (with
    // the reason in `error` when given).
    QString store(const SessionRecord& record, QString* error = nullptr);

    QString _dir;
    session::WallClock _clock;
    std::optional<SessionRecord> _record;
    // Sums and counts of the available values.
    struct Mean {
        double sum = 0.0;
        long long n = 0;
        // Adds an available value; the mean so far (unavailable before any).
        double add(double v);
    };
    Mean _cpu_t;
    Mean _gpu_t;
    Mean _cpu_u;
    double _sum_fps = 0.0;
    double _last_fps = 0.0;
    double _last_gpu_t = 0.0;
    double _last_cpu_t = 0.0;
    double _last_drop_ts = 0.0;
};
