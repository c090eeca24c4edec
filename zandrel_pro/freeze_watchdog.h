#pragma once
// Freeze watchdog: a frozen GUI thread leaves a record of what every thread
// was doing.
//
// A one-second timer on the GUI thread stamps a heartbeat; a background
// thread looks at it every poll period and, once the GUI thread has been
// silent for the threshold, writes the stacks of all threads to
// freeze-<YYYYmmdd-HHMMSS>-<pid>.log (one dump per stall, at most MAX_DUMPS
// kept). The same setup writes every thread's stack to faulthandler.log when
// the process dies of SIGSEGV, SIGFPE, SIGABRT, SIGBUS or SIGILL, and on
// SIGUSR1 (the process then goes on). Everything stays in local files.
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QObject;
class QTimer;

namespace freeze_watchdog {

// The most freeze dumps kept in the directory.
constexpr int MAX_DUMPS = 10;

// $XDG_DATA_HOME/zandrel/freeze, else ~/.local/share/zandrel/freeze.
QString default_directory();

}  // namespace freeze_watchdog

class FreezeWatchdog {
public:
    // Seconds on a clock that does not run while the machine sleeps.
    using Clock = std::function<double()>;

    // An empty directory means default_directory(). `monotonic` replaces the
    // system's monotonic clock (tests).
    explicit FreezeWatchdog(const QString& directory = {}, double threshold_s = 20.0, double poll_s = 5.0,
                            Clock monotonic = {});
    // Stops the timer and joins the watchdog thread.
    ~FreezeWatchdog();
    FreezeWatchdog(const FreezeWatchdog&) = delete;
    FreezeWatchdog& operator=(const FreezeWatchdog&) = delete;

    // Stamps the heartbeat with the monotonic now. GUI thread.
    void heartbeat();
    // Creates the 1000 ms heartbeat timer as a child of `parent`, starts it,
    // then start_thread(). Once, on the GUI thread.
    void start(QObject* parent);
    // Creates the directory, opens the fault log, installs the fatal-signal
    // and SIGUSR1 handlers (each step only when the one before succeeded;
    // failures are silent), then starts the watchdog thread in every case.
    void start_thread();
    // Deletes the timer and stops and joins the watchdog thread. The fault
    // log and the signal handlers stay for the life of the process. GUI
    // thread.
    void stop();

    // One look at the heartbeat; true when a dump was written.
    bool check();

    QString directory() const { return _directory; }
    double threshold_s() const { return _threshold_s; }
    double poll_s() const { return _poll_s; }

private:
    double now() const;
    bool prune();
    void run();

    QString _directory;
    double _threshold_s;
    double _poll_s;
    Clock _clock;

    std::atomic<double> _last_beat;
    static_assert(std::atomic<double>::is_always_lock_free);
    double _dumped_beat = -1.0;  // watchdog thread only

    QPointer<QTimer> _timer;

    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
};
