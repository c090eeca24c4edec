#pragma once
// Frame rates from MangoHud's CSV logs.
//
// MangoHud writes one row every 100 ms into the FPS log directory; FpsWorker
// follows the newest log there, as a tail follower does, and turns each row
// into a sample with a rolling average and a 1 % low. The module also owns
// the log directory and decides whether it may be trusted.
#include "zandrel/pro_front.h"
#include "zandrel_pro/fps_watch.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace fps {

// $XDG_RUNTIME_DIR/zandrel-fps, or /tmp/zandrel-fps without a runtime
// directory (which is_fps_log_dir_safe always rejects).
QString fps_log_dir();

inline constexpr int WINDOW = 2000;                  // samples kept
inline constexpr double IDLE_TIMEOUT_S = 1.5;        // silence that ends a game
inline constexpr double MAX_PLAUSIBLE_FPS = 1000.0;  // largest rate accepted
// A row whose frame took this long or longer is not a frame (MangoHud's
// first rows time their frame from zero: the machine's uptime).
inline constexpr double MAX_FRAME_TIME_MS = 1000.0;
// A log that is new since the worker started is read from its first row,
// but never more than this many bytes behind its end (some thousands of
// rows), however fast it grew: a large log is followed from near its end,
// never read whole.
inline constexpr qint64 MAX_CATCH_UP_BYTES = 256 * 1024;

// False without a runtime directory, or when something stands at the log
// directory's place that is a symbolic link, cannot be examined, is not a
// directory or belongs to another user. True otherwise, also when nothing
// is there yet.
bool is_fps_log_dir_safe();

// Mean of the smallest hundredth (at least one) of the values; 0.0 when empty.
double one_pct_low(const std::vector<double>& values);

}  // namespace fps

// One frame-rate sample as other parts of the program keep it.
struct FpsSample {
    double timestamp = 0.0;
    double fps = 0.0;
    double avg_fps = 0.0;
    double fps_1pct_low = 0.0;
    double gpu_temp = 0.0;
    double cpu_temp = 0.0;
};

// Follows the newest MangoHud log. Whoever owns the worker stops it before
// destroying it (FpsWorkerBase). Its signals (fps_updated with the current rate, the
// rolling average and the 1 % low; connection_lost after 1.5 s without new
// rows) are the ones the core knows from FpsWorkerBase.
//
// Only live rows count: a log that was already in the directory when the
// loop started is followed from its end, so a log left from an earlier game
// is never replayed as a running one; a log that appeared since is read
// from its first row (at most its last MAX_CATCH_UP_BYTES). A log renamed
// away and replaced by a new file of the same name is followed into the new
// file, and one truncated in place is read again from its start.
//
// The thread sleeps until the log directory changes (fps::DirWatch:
// inotify on the directory, which reports writes to the logs in it as well,
// and a slow look while that has reported nothing) or, while rows flow,
// until 1.5 s after the last row. The directory is made again when it is
// gone; log_dir_problem says when it cannot be.
class FpsWorker : public FpsWorkerBase {
    Q_OBJECT
public:
    explicit FpsWorker(const QString& log_dir = fps::fps_log_dir(), QObject* parent = nullptr);
    ~FpsWorker() override;

    QString log_dir() const { return _log_dir; }

    // Asks the thread to end and wakes it; returns at once.
    void request_stop() override;

    // The loop proper. `should_stop` is asked once per turn; `wait_ms(ms)`
    // waits until something in the log directory may have changed, or at
    // most `ms` milliseconds (none: no bound), and may return early for
    // nothing. Both are parameters so the loop can run without a thread.
    void _tail_loop(const std::function<bool()>& should_stop, const std::function<void(int)>& wait_ms);

    // Monotonic clock in seconds; replaceable for tests.
    void set_clock(std::function<double()> now) { _now = std::move(now); }
    // How the thread watches its directory (tests: a watch that hears
    // nothing, another slow look); before start().
    void set_watch_options(const fps::DirWatch::Options& options) { _watch_options = options; }

    // The most recently modified *.csv directly inside the log directory,
    // MangoHud's *_summary.csv files left out.
    std::optional<QString> _newest_csv() const;
    // The frame rate in the first field of a row, when it is one and the
    // row is a frame: neither its rate nor its frame time (the second field,
    // MangoHud's "frametime" in ms) says it took MAX_FRAME_TIME_MS or more.
    static std::optional<double> _parse_fps(const QByteArray& line);

protected:
    void run() override;

private:
    // A file's identity: device and inode.
    using FileId = std::pair<quint64, quint64>;
    // The identities of the logs in the directory now.
    std::vector<FileId> _log_ids() const;

    // The open log and the bytes read from it that do not yet end a line.
    struct Tail {
        int fd = -1;
        QString path;
        FileId id{0, 0};
        QByteArray pending;
        // The bytes up to the next line end are the end of a row that
        // began before the place reading started: dropped.
        bool partial = false;
        void close();
        bool open(const QString& p);
        // Goes to `offset` (0: the start); a place inside a row drops the
        // rest of that row.
        void seek(qint64 offset);
        qint64 size() const;
        // The file now at `path` is another one (the log was rotated).
        bool replaced() const;
        // The file became shorter than what was read (truncated in place).
        bool truncated() const;
        // A complete line (without its line end), or nothing yet.
        std::optional<QByteArray> next_line();
    };

    QString _log_dir;
    std::function<double()> _now;
    fps::DirWatch::Options _watch_options;
    int _wake_fd = -1;  // written by request_stop(): ends the thread's wait; emptied as the thread starts
};
