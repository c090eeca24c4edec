#pragma once
// Who holds an instance lock, what kind of program that is, and how to end
// it safely.
//
// The holder is found in /proc/locks (the lock file's device and inode),
// else through `fuser`. A holder is judged by its command line and is
// signalled only while it is still the process that was judged: the same
// process (a pidfd taken when it was found), the same user, the same command
// line read again just before the signal.
//
// Plain system calls and the tool runner only: usable before the Qt
// application exists and before the start-up fork.
#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace lock_holder {

// What a command line belongs to.
enum class Kind {
    Pro,    // this program: "Zandrel-Pro", "zandrel-pro" or "zandrel_pro"
    Free,   // the base edition: not Pro, "zandrel" in any case
    Other,  // anything else
};

Kind classify(const QString& cmdline);

// The process id of the first line of /proc/locks text that locks the file
// with this device and inode. Lines with fewer than 8 fields, whose sixth
// field is not "major:minor:inode" (hexadecimal device numbers, decimal
// inode) or whose fields are not numbers are skipped, and so is a blocked
// waiter's line (its "->" shifts the fields).
std::optional<pid_t> parse_proc_locks(const QByteArray& text, dev_t device, ino_t inode);

// The first blank-separated token of `fuser` output as a process id.
std::optional<pid_t> parse_fuser_output(const QByteArray& out);

// The process holding the lock on `path`: from `proc_locks` (the kernel's
// table), else from `fuser <path>` with a time-out. None when the file
// cannot be examined, or neither finds a holder.
std::optional<pid_t> lock_holder_pid(const QString& path, const QString& proc_locks = QStringLiteral("/proc/locks"),
                                     int fuser_timeout_ms = 2000);

// /proc/<pid>/cmdline with its NUL separators as blanks, trimmed; empty
// when it cannot be read.
QString cmdline(pid_t pid);

// A process pinned when it was found. Its kind counts only for a process of
// this user: another user's process is Other.
class Holder {
public:
    // Pins the process now; none when it is already gone.
    static std::optional<Holder> pin(pid_t pid);

    Holder(Holder&& other) noexcept;
    Holder& operator=(Holder&& other) noexcept;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder();

    pid_t pid() const { return _pid; }
    const QString& cmdline() const { return _cmdline; }
    Kind kind() const { return _kind; }
    // The process runs as another user (its real user id is not ours).
    bool of_another_user() const;
    // Its user's name, else "uid <n>"; empty when its user is unknown.
    QString user_name() const;

    enum class Ended { Signalled, Gone, Changed };
    // Sends SIGTERM when the pinned process still runs, still belongs to
    // this user and still has the command line it had when pinned. A
    // process that has gone is Gone; one that changed is left alone.
    Ended terminate_if_unchanged() const;

private:
    Holder() = default;
    bool alive() const;

    pid_t _pid = -1;
    int _pidfd = -1;  // -1 where the kernel has no pidfds
    QString _cmdline;
    std::optional<uid_t> _uid;
    Kind _kind = Kind::Other;
};

bool is_pro_app(pid_t pid);
bool is_free_app(pid_t pid);

}  // namespace lock_holder
