#pragma once
// The crash black box keeps the last 60 s of sensor readings in memory and
// in a rolling file rewritten every few seconds. At start-up it judges the
// previous run: when that run ended without disarming the box, its rolling
// file becomes a crash dump only when the readings or the kernel log show a
// real thermal or GPU event.
//
// The start-up work (purge, judgement, arming) runs before the Qt
// application exists and before the start-up fork: it uses no event loop,
// no thread and no QProcess (journalctl goes through zandrel/runner.h).
// The rolling file is written on the box's own writer thread, started by
// the first flush (after the fork), so a slow disk never holds up the
// caller of push().
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace crash_box {

inline constexpr int WINDOW_SECONDS = 60;
inline constexpr int FLUSH_INTERVAL_S = 5;
inline constexpr double CRASH_GPU_TEMP_THRESHOLD = 86.0;
inline constexpr double CRASH_CPU_TEMP_THRESHOLD = 90.0;
// The most dumps kept: each start-up removes the oldest beyond these.
inline constexpr int MAX_DUMPS = 20;

// Seconds: wall clock (epoch, with fraction) and a monotonic clock that
// also runs while the machine is suspended.
using Clock = std::function<double()>;
double wall_time();
double monotonic_time();

// ~/.local/share/zandrel in the home directory (independent of
// XDG_DATA_HOME), worked out at each call.
QString default_base_dir();

}  // namespace crash_box

// One reading. A value the machine did not give is unavailable
// (zandrel/reading.h) and is stored as null.
struct CrashSample {
    double ts = 0.0;  // wall-clock time of the reading, epoch seconds
    double cpu_t = 0.0;
    double gpu_t = 0.0;
    double cpu_u = 0.0;
    double mem = 0.0;
    double gpu_vram = 0.0;

    // Member by member; two unavailable values are the same.
    bool operator==(const CrashSample& o) const;
};

struct CrashDump {
    double crashed_at = 0.0;  // modification time of the dump file
    std::vector<CrashSample> samples;
    QString path;

    // The highest temperature of the samples; unavailable when none had one.
    double gpu_peak() const;
    double cpu_peak() const;
};

class CrashBlackBox {
public:
    // Creates `base_dir` (empty: crash_box::default_base_dir()) and its
    // crashes/ directory. `journal_timeout_ms` bounds the kernel-log query.
    explicit CrashBlackBox(QString base_dir = {}, crash_box::Clock wall = {}, crash_box::Clock monotonic = {},
                           int journal_timeout_ms = 2000);
    // Finishes the write asked for last (unless disarmed) and ends the
    // writer thread.
    ~CrashBlackBox();
    CrashBlackBox(const CrashBlackBox&) = delete;
    CrashBlackBox& operator=(const CrashBlackBox&) = delete;

    // The process's one box. It is never destroyed, so the exit hooks can
    // still reach it.
    static CrashBlackBox& instance();

    // Removes, once per base directory, stored dumps without temperature
    // evidence; returns how many were removed.
    int purge_stale_dumps_once();
    // Judges the previous run; the dump it left, when there is evidence.
    std::optional<CrashDump> check_previous_crash();
    // Removes the oldest dumps (by name, so by time) beyond the newest
    // crash_box::MAX_DUMPS; returns how many were removed.
    int prune_dumps();
    // Writes the tombstone (this process's id); flushes write the rolling
    // file again.
    void arm();
    // Removes the tombstone and the rolling file. A write under way is
    // waited for; none starts afterwards (until arm()), so nothing brings
    // the rolling file back. May run more than once.
    void disarm();

    // One reading: CPU temperature, GPU temperature, CPU load, RAM use,
    // VRAM use. Every FLUSH_INTERVAL_S the buffer goes to the writer
    // thread, which replaces the rolling file with it. A tombstone or
    // rolling file that cannot be written is said on screen (KeptFiles,
    // unsaved::CRASH_RECORD) until a flush writes both.
    void push(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram);
    // Waits until the writer has done what it was handed.
    void wait_for_writes();

    // Stored dumps, newest first; unreadable ones are left out.
    std::vector<CrashDump> load_all_dumps() const;
    // Removes the dump's file when it is a plain file right inside
    // crashes/ (never through a link); a missing file is no error.
    void delete_dump(const CrashDump& dump) const;

    // The buffered samples, oldest first.
    std::vector<CrashSample> buffer() const;

    const QString& base_dir() const { return _base; }
    QString crashes_dir() const;
    QString rolling_path() const;
    QString rolling_tmp_path() const;
    QString tombstone_path() const;
    QString marker_path() const;

    // The one-line file text of a list of samples.
    static QByteArray to_json(const std::vector<CrashSample>& samples);

private:
    struct Entry {
        CrashSample sample;
        double mono = 0.0;  // monotonic time of the reading
    };

    void flush();
    void _write_loop();
    std::optional<CrashDump> load_dump(const QString& path) const;
    int remove_dump_file(const QByteArray& name) const;
    bool kernel_log_shows_hang(double crashed_at) const;

    QString _base;
    crash_box::Clock _wall;
    crash_box::Clock _mono;
    int _journal_timeout_ms;
    std::deque<Entry> _buffer;
    std::optional<double> _last_flush;  // monotonic

    // The writer. _queue_mx guards the fields below it; _file_mx is held
    // for each write and by disarm(), so a write and the removal never
    // overlap. Lock order: _file_mx before _queue_mx.
    std::mutex _file_mx;
    std::mutex _queue_mx;
    std::condition_variable _queue_cv;
    std::optional<std::vector<CrashSample>> _pending;  // the newest flush not yet written
    bool _writing = false;
    bool _disarmed = false;
    bool _stopping = false;
    // arm() could not write the tombstone: the writer tries again before
    // each flush (held with _file_mx).
    bool _tombstone_missing = false;
    std::thread _writer;
};

namespace crash_box {

// The crash box's part of the program's start-up, called by the entry point
// before the Qt application exists and before the fork: purges stale dumps
// once, judges the previous run, keeps the newest dumps, arms the box, then
// registers the exit hooks
// (the box's disarm, then the session tracker's stop, so at exit the session
// is stored first). Returns the dump of the previous run, if any.
std::optional<CrashDump> startup();

}  // namespace crash_box
