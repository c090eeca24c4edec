/*
 * Decides whether a start or an uninstall may go on, by taking one lock file and probing another.
 * A held lock is traced to a process id, the process is pinned through lock_holder, and its user
 * and kind choose between a box, a line on standard error and SIGTERM. The functions do not end
 * their own process: they return an Outcome for the caller to act on. Both functions that take the
 * Pro lock keep its descriptor in g_pro_lock_fd, while the core's lock is only probed.
 */
#include "launcher/instance_guard.h"

#include "zandrel/app.h"
#include "zandrel/diag.h"
#include "zandrel/fileio.h"
#include "zandrel/lockfile.h"
#include "zandrel/paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instance_guard {

namespace {

// The Pro lock stays open for the life of the process (close-on-exec, so a
// relaunched program finds it free).
int g_pro_lock_fd = -1;

// True when some process holds the lock on `path`. The probe's own lock,
// when it gets one, is given back at once.
bool held_by_someone(const QString& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a symbolic link as
    // the last part of the path. A file that cannot be opened counts as not held.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    lockfile::make_private(fd);
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // Only EWOULDBLOCK shows a holder; a flock that fails for another reason counts as not held.
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    if (rc == 0)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

// The holder of the lock on `path` when it is a process of another user.
std::optional<guard_box::Holder> other_users_holder(const QString& path, const QString& proc_locks)
{
    // The result is also none when no holder is found, it cannot be pinned or its user id is
    // unreadable; callers then go on as for a process of this user.
    const std::optional<pid_t> pid = lock_holder::lock_holder_pid(path, proc_locks);
    const std::optional<lock_holder::Holder> holder = pid ? lock_holder::Holder::pin(*pid) : std::nullopt;
    if (!holder || !holder->of_another_user())
        return std::nullopt;
    return guard_box::Holder{path, holder->pid(), holder->user_name()};
}

}  // namespace

Verdict judge(std::optional<lock_holder::Kind> holder)
{
    if (!holder)
        return Verdict::GoOn;  // the core's own lock attempt decides
    switch (*holder) {
    case lock_holder::Kind::Pro:
        return Verdict::AlreadyRunning;
    case lock_holder::Kind::Free:
        return Verdict::AskToCloseFreeApp;
    case lock_holder::Kind::Other:
        break;
    }
    return Verdict::GoOn;
}

QString pro_lock_path()
{
    return paths::lock_dir() + QStringLiteral("/zandrel-pro.lock");
}

Outcome acquire_pro_singleton(const ShowBox& box, const QString& proc_locks)
{
    const QString path = pro_lock_path();
    paths::make_lock_dir();
    const lockfile::Result lock = lockfile::acquire(path, /*truncate=*/true);
    if (lock.status == lockfile::Status::Held) {
        if (const std::optional<guard_box::Holder> other = other_users_holder(path, proc_locks)) {
            box(guard_box::Box::OtherUser, *other);
            return Outcome::Fail;
        }
        box(guard_box::Box::AlreadyRunning, {});
        return Outcome::Exit0;
    }
    if (lock.status == lockfile::Status::Error) {
        diag::line(QStringLiteral("Cannot open lock file ") + path + QStringLiteral(": ") + lock.error);
        return Outcome::Fail;
    }
    // The descriptor has to stay open, since closing it would give the lock up. Nothing here reads
    // the id back: the lock decides, not the file's text, so the result of the write is not
    // checked.
    g_pro_lock_fd = lock.fd;
    fileio::write_all(g_pro_lock_fd, QByteArray::number(static_cast<qlonglong>(::getpid())));
    return Outcome::GoOn;
}

Outcome acquire_pro_lock_ending_running_copy(const std::function<void(const QString&)>& say,
                                             const std::function<void(int)>& sleep_ms, int patience_ms,
                                             const QString& proc_locks)
{
    const QString path = pro_lock_path();
    paths::make_lock_dir();
    std::optional<pid_t> signalled;
    // waited adds up the sleeps, not the time the lookups take. With 30000 ms of patience and
    // steps of 100 ms the lock is tried up to 301 times with 300 sleeps between; a patience of 0
    // gives a single try.
    for (int waited = 0;; waited += UNINSTALL_STEP_MS) {
        const lockfile::Result lock = lockfile::acquire(path, /*truncate=*/true);
        if (lock.status == lockfile::Status::Error) {
            diag::line(QStringLiteral("Cannot open lock file ") + path + QStringLiteral(": ") + lock.error);
            return Outcome::Fail;
        }
        if (lock.status == lockfile::Status::Acquired) {
            g_pro_lock_fd = lock.fd;
            fileio::write_all(g_pro_lock_fd, QByteArray::number(static_cast<qlonglong>(::getpid())));
            if (signalled)
                say(QStringLiteral("It has ended."));
            return Outcome::GoOn;
        }
        // Held by another user's process: nothing of ours to end.
        if (!signalled)
            if (const std::optional<guard_box::Holder> other = other_users_holder(path, proc_locks)) {
                diag::line(QStringLiteral("The lock file %1 is held by process %2 of the user %3: nothing was "
                                          "removed. That process must end first: that user or an administrator "
                                          "can end it.")
                               .arg(other->lock)
                               .arg(other->pid)
                               .arg(other->user));
                return Outcome::Fail;
            }
        // Held: by the running copy, which holds the core's lock as well
        // (the Pro lock's kernel entry names the process that took it,
        // before the fork into the background).
        if (!signalled) {
            std::optional<lock_holder::Holder> holder;
            if (const std::optional<pid_t> pid = lock_holder::lock_holder_pid(app::lock_path(), proc_locks))
                holder = lock_holder::Holder::pin(*pid);
            // A base edition that holds the core's lock is not signalled here; the loop just goes
            // on trying the Pro lock.
            if (holder && holder->kind() == lock_holder::Kind::Pro) {
                say(QStringLiteral("Zandrel Pro is running (process %1): ending it before uninstalling.")
                        .arg(holder->pid()));
                // Signalled and Gone both end the search, so later rounds only wait. After
                // Changed, signalled stays empty and the next round looks the holder up anew.
                if (holder->terminate_if_unchanged() != lock_holder::Holder::Ended::Changed)
                    signalled = holder->pid();
            }
        }
        // Checked after the try, so the last sleep is still followed by one more attempt.
        if (waited >= patience_ms)
            break;
        sleep_ms(UNINSTALL_STEP_MS);
    }
    const QString what = signalled ? QStringLiteral("Zandrel Pro (process %1) did not end within %2 s")
                                         .arg(*signalled)
                                         .arg(patience_ms / 1000)
                                   : QStringLiteral("Zandrel Pro is running and could not be ended");
    diag::line(what + QStringLiteral(": nothing was removed. Quit it (its tray icon's Quit), then run "
                                     "--uninstall again."));
    return Outcome::Fail;
}

Outcome check_free_app_conflict(const ShowBox& box, const QString& proc_locks)
{
    const QString path = app::lock_path();
    // The probe comes before the lookup because the fuser fallback names processes that merely
    // have the file open. A lock file left behind with nobody locking it gives GoOn.
    if (!QFileInfo::exists(path) || !held_by_someone(path))
        return Outcome::GoOn;

    std::optional<lock_holder::Holder> holder;
    if (const std::optional<pid_t> pid = lock_holder::lock_holder_pid(path, proc_locks))
        holder = lock_holder::Holder::pin(*pid);
    // The user has to be checked before the kind: another user's process has Kind::Other, which
    // judge would turn into GoOn.
    if (holder && holder->of_another_user()) {
        box(guard_box::Box::OtherUser, guard_box::Holder{path, holder->pid(), holder->user_name()});
        return Outcome::Fail;
    }
    const std::optional<lock_holder::Kind> kind =
        holder ? std::optional<lock_holder::Kind>(holder->kind()) : std::nullopt;

    switch (judge(kind)) {
    case Verdict::GoOn:
        return Outcome::GoOn;
    case Verdict::AlreadyRunning:
        box(guard_box::Box::AlreadyRunning, {});
        return Outcome::Exit0;
    case Verdict::AskToCloseFreeApp:
        break;
    }
    // holder is set here, since AskToCloseFreeApp comes only from Kind::Free, which needs a pinned
    // process.
    if (!box(guard_box::Box::FreeApp, {}))
        return Outcome::Exit0;
    // Whatever the answer of the holder, the new run looks again.
    holder->terminate_if_unchanged();
    return Outcome::Relaunch;
}

}  // namespace instance_guard
