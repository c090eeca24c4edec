#include "zandrel_pro/fps.h"

#include "zandrel/paths.h"
#include "zandrel/timebase.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <numeric>

#include <dirent.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fps {

QString fps_log_dir()
{
    const QString run = paths::runtime_dir();
    return (run.isEmpty() ? QStringLiteral("/tmp") : run) + QStringLiteral("/zandrel-fps");
}

bool is_fps_log_dir_safe()
{
    if (paths::runtime_dir().isEmpty())
        return false;
    struct stat st {};
    if (::lstat(fps_log_dir().toLocal8Bit().constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == ::getuid();
}

double one_pct_low(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    const std::size_t n = std::max<std::size_t>(1, values.size() / 100);
    std::vector<double> v(values);
    std::partial_sort(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
    return std::accumulate(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), 0.0) / static_cast<double>(n);
}

}  // namespace fps

namespace {

// Longest unfinished line kept while waiting for its line end; MangoHud's
// rows are a few hundred bytes.
constexpr qsizetype MAX_PENDING = 1 << 20;

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

FpsWorker::FpsWorker(const QString& log_dir, QObject* parent)
    : FpsWorkerBase(parent),
      _log_dir(log_dir),
      _now(timebase::monotonic_seconds),
      _wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

FpsWorker::~FpsWorker()
{
    // The owner stops the worker first and lets a thread that will not end
    // go rather than destroy it. This only keeps a forgotten stop from
    // aborting the process (a running QThread must not be destroyed): the
    // bounded stop, then, for a thread that is still stuck, the wait that
    // is all that is left.
    if (isRunning() && !stop()) {
        qWarning("FPS worker: destroyed while its thread runs; waiting for it");
        wait();
    }
    if (_wake_fd >= 0)
        ::close(_wake_fd);
}

void FpsWorker::request_stop()
{
    requestInterruption();
    if (_wake_fd >= 0) {
        const quint64 one = 1;
        (void)!::write(_wake_fd, &one, sizeof one);  // every wait after this returns at once
    }
}

void FpsWorker::run()
{
    // A stop asked of an earlier run has left the wake set: emptied, so
    // that this run sleeps again (start() has cleared the request itself).
    if (_wake_fd >= 0) {
        quint64 count = 0;
        (void)!::read(_wake_fd, &count, sizeof count);
    }
    if (_log_dir == fps::fps_log_dir() && !fps::is_fps_log_dir_safe()) {
        emit connection_lost();
        return;
    }
    const QString parent = QFileInfo(_log_dir).absolutePath();
    QDir().mkpath(parent);
    // The watch makes the folder, and makes it again whenever it is gone;
    // the tab hears what keeps it from being there.
    fps::DirWatch watch(_log_dir, _wake_fd, _watch_options);
    QString problem;
    const auto report = [&] {
        if (watch.problem() != problem) {
            problem = watch.problem();
            emit log_dir_problem(problem);
        }
    };
    report();
    _tail_loop([this] { return isInterruptionRequested(); }, [&](int ms) {
        watch.wait(ms);
        report();
    });
}

namespace {

// A number field of a row, surrounding white space allowed; nothing when
// the field is not a finite number.
std::optional<double> number_field(QByteArrayView field)
{
    const char* b = field.data();
    const char* e = b + field.size();
    while (b < e && is_space(*b))
        ++b;
    while (e > b && is_space(e[-1]))
        --e;
    if (b < e && *b == '+' && e - b > 1 && b[1] != '-' && b[1] != '+')
        ++b;
    if (b == e)
        return std::nullopt;
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || ptr != e || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> FpsWorker::_parse_fps(const QByteArray& line)
{
    const QByteArrayView row(line);
    const qsizetype comma = row.indexOf(',');
    const std::optional<double> v = number_field(comma < 0 ? row : row.first(comma));
    if (!v || *v <= 0.0 || *v > fps::MAX_PLAUSIBLE_FPS)
        return std::nullopt;
    // A frame that took a second or more is no frame of a running game:
    // MangoHud times its first frames from zero, so they carry the
    // machine's uptime (0.000298 fps). Such a row is left out, whether its
    // frame rate or its frame time (the second field, in ms) says so.
    if (1000.0 / *v >= fps::MAX_FRAME_TIME_MS)
        return std::nullopt;
    if (comma >= 0) {
        const QByteArrayView rest = row.sliced(comma + 1);
        const qsizetype next = rest.indexOf(',');
        if (const std::optional<double> frame_ms = number_field(next < 0 ? rest : rest.first(next));
            frame_ms && *frame_ms >= fps::MAX_FRAME_TIME_MS)
            return std::nullopt;
    }
    return v;
}

std::optional<QString> FpsWorker::_newest_csv() const
{
    const QByteArray dir = _log_dir.toLocal8Bit();
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return std::nullopt;
    std::optional<QString> best;
    timespec best_time {};
    bool failed = false;
    for (;;) {
        // readdir reports an error only through errno; the calls below
        // may leave it set, so it is cleared before each entry.
        errno = 0;
        const dirent* ent = ::readdir(d);
        if (!ent) {
            failed = errno != 0;
            break;
        }
        const QByteArray name(ent->d_name);
        // MangoHud writes <log>_summary.csv beside each game's log when
        // logging stops, often with the same time: it is not a log.
        if (name.startsWith('.') || !name.endsWith(".csv") || name.endsWith("_summary.csv"))
            continue;
        const QByteArray full = dir + '/' + name;
        struct stat st {};
        if (::stat(full.constData(), &st) != 0) {
            failed = true;
            break;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        const timespec t = st.st_mtim;
        if (!best || t.tv_sec > best_time.tv_sec
            || (t.tv_sec == best_time.tv_sec && t.tv_nsec >= best_time.tv_nsec)) {
            best = QString::fromLocal8Bit(full);
            best_time = t;
        }
    }
    ::closedir(d);
    if (failed)
        return std::nullopt;
    return best;
}

std::vector<FpsWorker::FileId> FpsWorker::_log_ids() const
{
    std::vector<FileId> ids;
    const QByteArray dir = _log_dir.toLocal8Bit();
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return ids;
    while (const dirent* ent = ::readdir(d)) {
        const QByteArray name(ent->d_name);
        if (name.startsWith('.') || !name.endsWith(".csv"))
            continue;
        struct stat st {};
        if (::stat((dir + '/' + name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            ids.emplace_back(st.st_dev, st.st_ino);
    }
    ::closedir(d);
    return ids;
}

void FpsWorker::Tail::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    path.clear();
    id = {0, 0};
    pending.clear();
    partial = false;
}

bool FpsWorker::Tail::open(const QString& p)
{
    // Non-blocking, so that a pipe put in the log's place cannot stall the loop.
    const int nfd = ::open(p.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (nfd < 0)
        return false;
    struct stat st {};
    if (::fstat(nfd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(nfd);
        return false;
    }
    close();
    fd = nfd;
    path = p;
    id = {st.st_dev, st.st_ino};
    return true;
}

void FpsWorker::Tail::seek(qint64 offset)
{
    pending.clear();
    partial = false;
    if (offset <= 0) {
        ::lseek(fd, 0, SEEK_SET);
        return;
    }
    // Whether the byte before is a line end decides if a row starts here.
    char before = '\n';
    if (::pread(fd, &before, 1, offset - 1) != 1)
        before = '\n';
    ::lseek(fd, offset, SEEK_SET);
    partial = before != '\n';
}

qint64 FpsWorker::Tail::size() const
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

bool FpsWorker::Tail::replaced() const
{
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;  // gone for now: the old file may still grow
    return FileId{st.st_dev, st.st_ino} != id;
}

bool FpsWorker::Tail::truncated() const
{
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at > 0 && size() < static_cast<qint64>(at);
}

std::optional<QByteArray> FpsWorker::Tail::next_line()
{
    for (;;) {
        qsizetype nl = pending.indexOf('\n');
        while (nl < 0) {
            // Never more than the last MAX_CATCH_UP_BYTES behind the end,
            // taken now, as the bytes are read: a log copied in at once
            // is watched from its creation, when it was empty.
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (const qint64 end = size(); at >= 0 && end - static_cast<qint64>(at) > fps::MAX_CATCH_UP_BYTES)
                seek(end - fps::MAX_CATCH_UP_BYTES);
            char buf[16384];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            const qsizetype old = pending.size();
            pending.append(buf, n);
            nl = pending.indexOf('\n', old);
            if (nl < 0 && pending.size() > MAX_PENDING)
                pending.clear();  // not a log row; drop it rather than grow
        }
        QByteArray line = pending.left(nl);
        pending.remove(0, nl + 1);
        if (partial) {
            partial = false;  // the tail of a row read from its middle
            continue;
        }
        return line;
    }
}

void FpsWorker::_tail_loop(const std::function<bool()>& should_stop, const std::function<void(int)>& wait_ms)
{
    // The logs already there hold rows of games before this start.
    const std::vector<FileId> old_logs = _log_ids();
    std::deque<double> history;
    Tail tail;
    bool has_data = false;
    double last_row = _now();

    // Where reading a newly chosen log begins: the end of an old one; the
    // start of a new one (reading keeps to its last MAX_CATCH_UP_BYTES).
    const auto start_reading = [&] {
        if (std::find(old_logs.begin(), old_logs.end(), tail.id) != old_logs.end())
            tail.seek(tail.size());
        else
            tail.seek(0);
    };

    for (;;) {
        if (should_stop()) {
            tail.close();
            return;
        }
        if (tail.fd < 0 || !has_data) {
            const std::optional<QString> newest = _newest_csv();
            if (newest && (*newest != tail.path || tail.replaced()) && tail.open(*newest)) {
                start_reading();
                history.clear();
                has_data = false;
                last_row = _now();
            }
        }
        if (tail.fd < 0) {
            wait_ms(-1);  // until a log appears
            continue;
        }
        const std::optional<QByteArray> line = tail.next_line();
        if (!line) {
            if (tail.truncated()) {
                // Rewritten in place: its rows start again at the top.
                tail.seek(0);
                continue;
            }
            if (tail.replaced()) {
                // Renamed away and a new log under the same name: the game
                // goes on in the new file, from its first row.
                const QString path = tail.path;
                if (tail.open(path)) {
                    tail.seek(0);
                    continue;
                }
            }
            // While rows flow the wait ends just past 1.5 s after the last
            // one (a deadline moved on by every row); otherwise only a
            // change ends it.
            int bound = -1;
            if (has_data) {
                const double left = fps::IDLE_TIMEOUT_S - (_now() - last_row);
                if (left < 0) {
                    has_data = false;
                    emit connection_lost();
                } else {
                    bound = static_cast<int>(left * 1000) + 1;
                }
            }
            wait_ms(bound);
            continue;
        }
        const std::optional<double> value = _parse_fps(*line);
        if (!value)
            continue;
        has_data = true;
        last_row = _now();
        if (history.size() >= static_cast<std::size_t>(fps::WINDOW))
            history.pop_front();
        history.push_back(*value);
        const std::vector<double> values(history.begin(), history.end());
        const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
        emit fps_updated(*value, mean, fps::one_pct_low(values));
    }
}
