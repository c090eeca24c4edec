#pragma once
// The FPS worker's watch on its log folder: it keeps the folder there (made
// again, mode 0700, when it is gone) and lets the worker sleep until
// something in it may have changed.
//
// inotify on the folder reports its entries appearing, going, growing and
// changing, and the folder itself going. Its parent is watched as well only
// while the folder is missing (it could not be made again), or may go
// without a word of its own (a log in it was deleted but may still be open,
// which keeps the folder from reporting its removal; until a new log comes),
// and then only the parent's events that name the folder end a wait: the
// other programs' files in $XDG_RUNTIME_DIR come and go without waking
// anyone.
//
// Some file systems take inotify watches and never report (FUSE mounts):
// until the folder's watch has reported something, a wait without a bound
// still ends after a slow look's interval, so a first log there is found all
// the same. The same look stands in where inotify or the watches cannot be
// had at all.
//
// Used on the worker's thread only.
#include <QByteArray>
#include <QString>

#include <utility>

namespace fps {

// How long a wait lasts at most while the watch has not shown that it
// reports: the slow look for a first log.
inline constexpr int SLOW_LOOK_MS = 1000;

class DirWatch {
public:
    struct Options {
        int look_ms = SLOW_LOOK_MS;
        // Test seam: the watches are set up, but what they report is
        // dropped, as on a file system whose inotify says nothing.
        bool deaf = false;
    };

    // Why a wait ended.
    enum class Wake {
        Changed,  // the folder or an entry of it changed (it may be gone, or back)
        Timeout,  // the bound, or the slow look's interval, passed
        Stop,     // the wake descriptor became readable
    };

    // Watches `dir`, making it first when it is missing. `wake_fd` (may be
    // -1) ends every wait once it is readable.
    DirWatch(const QString& dir, int wake_fd, Options options);
    DirWatch(const QString& dir, int wake_fd) : DirWatch(dir, wake_fd, Options{}) {}
    ~DirWatch();
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;

    // Waits until something in the folder may have changed, the wake
    // descriptor is readable, or `ms` milliseconds have passed (negative:
    // no bound but the slow look). A folder found gone is made again first.
    Wake wait(int ms);

    // What keeps the folder from being there ("the log folder <dir> cannot
    // be made: <reason>", "<dir> is not a folder"); empty while it is.
    const QString& problem() const { return _problem; }
    // The folder's parent is watched (only while the folder is missing).
    bool watching_parent() const { return _parent_wd >= 0; }
    // The folder's watch has reported something since it was set.
    bool heard() const { return _heard; }

private:
    // Makes the folder when it is missing and watches it; while it cannot
    // be, watches its parent for it. Sets the problem.
    void place();
    void watch_parent(bool on);
    // Reads the pending events; true when one concerns the folder.
    bool drain();
    // The folder at its path is the one watched.
    bool still_there() const;

    QByteArray _dir, _parent, _name;
    int _fd;
    int _wake_fd;
    int _dir_wd = -1, _parent_wd = -1;
    std::pair<quint64, quint64> _id{0, 0};  // the folder's device and inode
    bool _heard = false;
    bool _may_go_silently = false;
    Options _options;
    QString _problem;
};

}  // namespace fps
