/*
 * A background thread notices when the GUI thread has stopped stamping heartbeats and writes every
 * thread's stack to a new file. heartbeat() stores the time in an atomic, run() wakes each poll
 * period, and check() compares that time with the clock, makes room with prune() and dumps. The
 * stop flag is shared under _mutex, with _wake cutting a sleep short. start_thread() also opens
 * the fault log and installs signal handlers, and stop() has to run before the object goes.
 */
#include "zandrel_pro/freeze_watchdog.h"

#include "zandrel/logging.h"
#include "zandrel/fileio.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/stackdump.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

ZANDREL_LOG_CATEGORY(lc_freeze, "zandrel.pro.freeze_watchdog")

namespace {

constexpr int HEARTBEAT_MS = 1000;
constexpr char THREAD_NAME[] = "zr-freeze-watchdog";
constexpr char FAULT_LOG[] = "faulthandler.log";

// The fault log, opened for appending: only a regular file (never through a
// link, never a FIFO or a device, which could hold start-up or swallow the
// stacks), or -1.
int open_fault_log(const QByteArray& path)
{
    // O_NONBLOCK makes a FIFO without a reader fail here instead of blocking; one with a reader
    // opens and is turned away by the fstat below.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                          fileio::PRIVATE_MODE);
    if (fd < 0) {
        qCWarning(lc_freeze).noquote() << QStringLiteral("no fault log: cannot open %1: %2")
                                              .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    struct stat st {};
    // Looks at the open descriptor, not the path, so the file checked is the one that gets
    // written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        qCWarning(lc_freeze).noquote() << QStringLiteral("no fault log: %1 is not a regular file").arg(QFile::decodeName(path));
        return -1;
    }
    return fd;
}

}  // namespace

FreezeWatchdog::FreezeWatchdog(const QString& directory, double threshold_s, double poll_s, Clock monotonic)
    : _directory(directory.isEmpty() ? freeze_watchdog::default_directory() : directory),
      _threshold_s(threshold_s),
      _poll_s(poll_s),
      _clock(std::move(monotonic))
{
    // Silence is counted from construction, so the threshold also covers the time before the first
    // timer tick.
    _last_beat.store(now());
}

FreezeWatchdog::~FreezeWatchdog()
{
    // Destroying a std::thread that is still joinable ends the process, so the join has to come
    // first.
    stop();
}

namespace freeze_watchdog {

QString default_directory()
{
    return paths::data_dir() + QStringLiteral("/freeze");
}

}  // namespace freeze_watchdog

double FreezeWatchdog::now() const
{
    return _clock ? _clock() : timebase::monotonic_seconds();
}

void FreezeWatchdog::heartbeat()
{
    // Relaxed order is enough: the number stands alone and publishes no other data.
    _last_beat.store(now(), std::memory_order_relaxed);
}

void FreezeWatchdog::start(QObject* parent)
{
    // The QPointer turns null when the parent deletes the timer, so a repeated call adds no second
    // timer but can replace a lost one.
    if (!_timer) {
        _timer = new QTimer(parent);
        _timer->setInterval(HEARTBEAT_MS);
        QObject::connect(_timer, &QTimer::timeout, _timer, [this] { heartbeat(); });
        _timer->start();
    }
    start_thread();
}

void FreezeWatchdog::start_thread()
{
    // A second call does nothing while the thread exists; after stop() has joined it, a new one
    // can be started.
    if (_thread.joinable())
        return;
    stackdump::prepare();
    // An alternate signal stack belongs to one thread, so run() makes the same call for its own.
    stackdump::ensure_alt_stack();

    const QByteArray log_path = QFile::encodeName(_directory + QLatin1Char('/') + QLatin1String(FAULT_LOG));
    if (paths::make_dirs(_directory)) {
        const int fd = open_fault_log(log_path);
        if (fd >= 0) {
            ::fchmod(fd, fileio::masked(fileio::PRIVATE_MODE));  // an older log may have another mode
            // The descriptor is handed over before the handlers are installed and stays open,
            // because they write to it later.
            stackdump::set_fault_fd(fd);
            if (stackdump::install_fatal_handlers())
                stackdump::install_usr1_handler();
        }
    }

    {
        std::lock_guard lock(_mutex);
        // Reset before the thread exists; a flag left from an earlier stop() would end run() at
        // its first wait.
        _stopping = false;
    }
    _thread = std::thread([this] { run(); });
    // Named here rather than by the thread itself, so the name is in place
    // when this returns. The kernel keeps 15 bytes of it.
    char name[16] = {};
    // Copies 15 bytes, "zr-freeze-watch", and leaves the final zero; a longer name would be
    // refused as a whole.
    std::memcpy(name, THREAD_NAME, sizeof name - 1);
    ::pthread_setname_np(_thread.native_handle(), name);
}

void FreezeWatchdog::stop()
{
    delete _timer.data();
    {
        // Set under the lock, so the change cannot fall between run()'s test of the flag and its
        // sleep, where the notification would be lost.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

void FreezeWatchdog::run()
{
    stackdump::ensure_alt_stack();
    const auto period = std::chrono::duration<double>(_poll_s);
    std::unique_lock lock(_mutex);
    for (;;) {
        // True means stop and false means a full period has passed, so the first look comes one
        // period after the start.
        if (_wake.wait_for(lock, period, [this] { return _stopping; }))
            break;
        // The lock is not held during a dump, so stop() can set the flag meanwhile; its join still
        // waits for the dump to end.
        lock.unlock();
        stackdump::refresh_modules();
        check();
        lock.lock();
    }
    lock.unlock();
    stackdump::release_alt_stack();
}

bool FreezeWatchdog::check()
{
    const double beat = _last_beat.load(std::memory_order_relaxed);
    const double stalled = now() - beat;
    // An unchanged beat means the same stall. With a beat at 100, a threshold of 20 and looks
    // every 5 s, 115 is too early, 120 dumps and 125 is skipped; a new heartbeat arms it again.
    if (stalled < _threshold_s || beat == _dumped_beat)
        return false;
    // From here on this stall gives no further dump, whatever happens next.
    _dumped_beat = beat;

    if (!prune())
        return false;

    const QString name = QStringLiteral("freeze-%1-%2.log")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(::getpid());
    const QByteArray path = QFile::encodeName(_directory + QLatin1Char('/') + name);
    // O_EXCL never writes over an existing file: if the name is taken, this stall leaves no dump.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, fileio::PRIVATE_MODE);
    if (fd < 0)
        return false;
    ::fchmod(fd, fileio::masked(fileio::PRIVATE_MODE));
    const std::string title = "GUI thread silent for " + numtext::fixed_std(stalled, 1) + " s";
    const bool written = stackdump::dump_all_threads(fd, title.c_str());
    // Closed whether or not the dump succeeded, and a failing close also makes the result false.
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

// Leaves at most MAX_DUMPS - 1 dumps, removing the oldest by name.
bool FreezeWatchdog::prune()
{
    QStringList names = QDir(_directory).entryList({QStringLiteral("freeze-*.log")},
                                                   QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive,
                                                   QDir::NoSort);
    // The time stamp has a fixed width, so name order is age order.
    std::sort(names.begin(), names.end());
    // With 10 files and a limit of 10, one goes and 9 stay, leaving room for the new dump. With
    // fewer than 10 the excess is zero or negative and the loop does not run.
    const qsizetype excess = names.size() - (freeze_watchdog::MAX_DUMPS - 1);
    for (qsizetype i = 0; i < excess; ++i) {
        const QByteArray path = QFile::encodeName(_directory + QLatin1Char('/') + names.at(i));
        // A file that has already gone counts as removed; another error gives up the dump, so the
        // limit holds.
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            return false;
    }
    return true;
}
