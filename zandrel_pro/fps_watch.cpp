#include "zandrel_pro/fps_watch.h"

#include "zandrel/timebase.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fps {

namespace {

constexpr uint32_t DIR_EVENTS = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM
                                | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t PARENT_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;

qint64 now_ms()
{
    return static_cast<qint64>(std::floor(timebase::monotonic_seconds() * 1000.0));
}

}  // namespace

DirWatch::DirWatch(const QString& dir, int wake_fd, Options options)
    : _dir(dir.toLocal8Bit()),
      _parent(QFileInfo(dir).absolutePath().toLocal8Bit()),
      _name(QFileInfo(dir).fileName().toLocal8Bit()),
      _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      _wake_fd(wake_fd),
      _options(options)
{
    place();
}

DirWatch::~DirWatch()
{
    if (_fd >= 0)
        ::close(_fd);
}

void DirWatch::watch_parent(bool on)
{
    if (_fd < 0 || on == (_parent_wd >= 0))
        return;
    if (on) {
        _parent_wd = ::inotify_add_watch(_fd, _parent.constData(), IN_ONLYDIR | PARENT_EVENTS);
    } else {
        ::inotify_rm_watch(_fd, _parent_wd);
        _parent_wd = -1;
    }
}

void DirWatch::place()
{
    if (_dir_wd >= 0) {
        ::inotify_rm_watch(_fd, _dir_wd);
        _dir_wd = -1;
    }
    _may_go_silently = false;
    _heard = false;
    _problem.clear();
    // Made again whenever it is gone: MangoHud writes no log into a folder
    // that is not there. A link, a file or anything else standing in its
    // place is left alone and named.
    if (::mkdir(_dir.constData(), 0700) != 0 && errno != EEXIST) {
        _problem = QStringLiteral("the log folder %1 cannot be made: %2")
                       .arg(QString::fromLocal8Bit(_dir), QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        struct stat st {};
        if (::lstat(_dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            _problem = QStringLiteral("%1 is not a folder").arg(QString::fromLocal8Bit(_dir));
        else
            _id = {st.st_dev, st.st_ino};
    }
    if (_fd >= 0 && _problem.isEmpty())
        _dir_wd = ::inotify_add_watch(_fd, _dir.constData(), IN_ONLYDIR | IN_DONT_FOLLOW | DIR_EVENTS);
    // The parent only while the folder is not watched: its coming back is
    // an event there.
    watch_parent(_dir_wd < 0);
}

bool DirWatch::still_there() const
{
    struct stat st {};
    return ::lstat(_dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && std::pair<quint64, quint64>(st.st_dev, st.st_ino) == _id;
}

bool DirWatch::drain()
{
    alignas(inotify_event) char buf[4096];
    bool changed = false;
    bool gone = false;
    for (;;) {
        const ssize_t n = ::read(_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        if (_options.deaf)
            continue;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += ssize_t(sizeof(inotify_event)) + e->len;
            if (_dir_wd >= 0 && e->wd == _dir_wd) {
                changed = true;
                _heard = true;
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    gone = true;  // the folder went, or was renamed away
                else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                    _may_go_silently = true;
                else if (e->mask & (IN_CREATE | IN_MOVED_TO))
                    _may_go_silently = false;
            } else if (_parent_wd >= 0 && e->wd == _parent_wd && e->len > 0 && _name == e->name) {
                changed = true;  // the folder came, went or was replaced
                gone = true;
            }
        }
    }
    if (gone) {
        place();
        return true;
    }
    // A folder whose entries were deleted may be removed next while a log
    // in it is still open somewhere (the open file keeps it from reporting
    // its own removal): its parent says so then. Until a new log comes.
    watch_parent(_dir_wd < 0 || _may_go_silently);
    if (_may_go_silently && !still_there()) {
        place();
        return true;
    }
    return changed;
}

DirWatch::Wake DirWatch::wait(int ms)
{
    const qint64 start = now_ms();
    for (;;) {
        // Until the folder's watch has shown that it reports, and wherever
        // nothing would report, a wait ends after the slow look, which also
        // sees to the folder (a watch that reports nothing does not say it
        // went either).
        bool look = _fd < 0 || _dir_wd < 0 || !_heard;
        if ((_dir_wd < 0 && _fd >= 0) || (look && !still_there())) {
            place();
            look = _fd < 0 || _dir_wd < 0 || !_heard;
        }
        qint64 left = ms < 0 ? -1 : std::max<qint64>(0, start + ms - now_ms());
        if (look) {
            const qint64 to_look = std::max<qint64>(0, start + _options.look_ms - now_ms());
            left = left < 0 ? to_look : std::min(left, to_look);
        }
        pollfd fds[2] = {{_wake_fd, POLLIN, 0}, {_fd, POLLIN, 0}};
        const int n = ::poll(fds, 2, left < 0 ? -1 : static_cast<int>(std::min<qint64>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Wake::Timeout;
        }
        if (n == 0)
            return Wake::Timeout;
        if (fds[0].revents & POLLIN)
            return Wake::Stop;
        if ((fds[1].revents & POLLIN) && drain())
            return Wake::Changed;
        // Only events that do not concern the folder: wait on.
    }
}

}  // namespace fps
