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
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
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

// Waits for changes in the log directory: an inotify watch on the
// directory (its entries appearing, going, growing, changing) and one on
// its parent for the directory itself coming, going or being replaced (a
// directory removed while a log in it is still open reports nothing of its
// own). A stop request arrives through `wake_fd`.
class DirWatch {
public:
    DirWatch(const QString& dir, int wake_fd)
        : _dir(dir.toLocal8Bit()),
          _name(QFileInfo(dir).fileName().toLocal8Bit()),
          _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          _wake_fd(wake_fd)
    {
        if (_fd >= 0)
            _parent_wd = ::inotify_add_watch(_fd, QFileInfo(dir).absolutePath().toLocal8Bit().constData(),
                                             IN_ONLYDIR | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM);
        place();
    }
    ~DirWatch()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;

    void wait(int ms)
    {
        // Without inotify, or without the parent to watch for the
        // directory's return, it looks again once a second.
        if (_fd < 0 || _parent_wd < 0)
            ms = ms < 0 ? 1000 : std::min(ms, 1000);
        pollfd fds[2] = {{_wake_fd, POLLIN, 0}, {_fd, POLLIN, 0}};
        const int n = ::poll(fds, _fd >= 0 ? 2 : 1, ms);
        if (n > 0 && _fd >= 0 && (fds[1].revents & POLLIN))
            drain();
        if (_dir_wd < 0)
            place();
    }

private:
    void place()
    {
        if (_fd < 0)
            return;
        if (_dir_wd >= 0)
            ::inotify_rm_watch(_fd, _dir_wd);
        _dir_wd = ::inotify_add_watch(_fd, _dir.constData(),
                                      IN_ONLYDIR | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO
                                          | IN_MOVED_FROM | IN_DELETE);
    }

    void drain()
    {
        alignas(inotify_event) char buf[4096];
        bool moved = false;
        for (;;) {
            const ssize_t n = ::read(_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->wd == _parent_wd && e->len > 0 && _name == e->name)
                    moved = true;  // the directory came, went or was replaced
                if (e->wd == _dir_wd && (e->mask & IN_IGNORED))
                    _dir_wd = -1;
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        if (moved)
            place();
    }

    QByteArray _dir, _name;
    int _fd;
    int _wake_fd;
    int _dir_wd = -1, _parent_wd = -1;
};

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
    ::mkdir(_log_dir.toLocal8Bit().constData(), 0700);
    DirWatch watch(_log_dir, _wake_fd);
    _tail_loop([this] { return isInterruptionRequested(); }, [&watch](int ms) { watch.wait(ms); });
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
    // start of a new one, or near its end when it is large.
    const auto start_reading = [&] {
        const qint64 size = tail.size();
        if (std::find(old_logs.begin(), old_logs.end(), tail.id) != old_logs.end())
            tail.seek(size);
        else
            tail.seek(std::max<qint64>(0, size - fps::MAX_CATCH_UP_BYTES));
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
                    tail.seek(std::max<qint64>(0, tail.size() - fps::MAX_CATCH_UP_BYTES));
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
