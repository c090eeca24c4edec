/*
 * Turns a lock file's path into a process id, pins that process, judges it by its user and command
 * line, and can send it SIGTERM. The id comes from the kernel's lock table or, failing that, from
 * fuser; Holder::pin then opens a pidfd before it reads anything about the process.
 * terminate_if_unchanged reads the user and command line again and compares them with what was
 * pinned. Lookups and parsers report failure as an empty result, not as an error.
 */
#include "launcher/lock_holder.h"

#include "zandrel/fileio.h"
#include "zandrel/runner.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace lock_holder {

namespace {

// A whole decimal (or, with base 16, hexadecimal) number, nothing else.
std::optional<qulonglong> number(const QByteArray& text, int base = 10)
{
    if (text.isEmpty())
        return std::nullopt;
    // Checked by hand because toULongLong is more lenient: it would also take surrounding blanks
    // or a leading "+". A number too large for 64 bits passes this loop and is refused through ok.
    for (const char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!digit)
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, base);
    return ok ? std::optional<qulonglong>(v) : std::nullopt;
}

std::optional<pid_t> to_pid(const QByteArray& text)
{
    const std::optional<qulonglong> v = number(text);
    // Zero and values beyond a positive pid_t are refused because kill gives them other meanings:
    // 0 is the caller's process group, and 4294967295 would become -1, every process it may
    // signal.
    if (!v || *v == 0 || *v > 0x7fffffffULL)
        return std::nullopt;
    return static_cast<pid_t>(*v);
}

QByteArray proc_path(pid_t pid, const char* leaf = nullptr)
{
    QByteArray p = "/proc/" + QByteArray::number(pid);
    if (leaf)
        p += QByteArray("/") + leaf;
    return p;
}

// pidfds through the system calls themselves: where the kernel lacks them
// they fail with ENOSYS.
int pidfd_open(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfd_send_signal(int pidfd, int sig)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// The real user id of a process (the first of the "Uid:" line of its
// status); none when it cannot be read.
std::optional<uid_t> uid_of(pid_t pid)
{
    const std::optional<QByteArray> status = fileio::read_all(QString::fromLatin1(proc_path(pid, "status")));
    if (!status)
        return std::nullopt;
    for (const QByteArray& line : status->split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line separates its ids with tabs, which simplified() turns into single blanks:
        // "Uid:\t1000\t1000" gives "1000" first. With no id at all, value(0) is empty and number()
        // refuses it.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        if (const std::optional<qulonglong> uid = number(ids.value(0)); uid && *uid <= 0xffffffffULL)
            return static_cast<uid_t>(*uid);
        return std::nullopt;
    }
    return std::nullopt;
}

// The process runs as this user.
bool owned_by_me(pid_t pid)
{
    // An unreadable user id is an empty optional, which equals no id, so such a process does not
    // count as ours.
    return uid_of(pid) == ::getuid();
}

}  // namespace

Kind classify(const QString& cmdline)
{
    // The Pro marks go first because each of them also contains "zandrel" once lower-cased and
    // would match the test for Free. They are case-sensitive: "ZANDREL-PRO" is Free.
    for (const char* mark : {"Zandrel-Pro", "zandrel-pro", "zandrel_pro"})
        if (cmdline.contains(QLatin1String(mark)))
            return Kind::Pro;
    if (cmdline.toLower().contains(QLatin1String("zandrel")))
        return Kind::Free;
    return Kind::Other;
}

std::optional<pid_t> parse_proc_locks(const QByteArray& text, dev_t device, ino_t inode)
{
    for (const QByteArray& raw : text.split('\n')) {
        const QList<QByteArray> f = raw.simplified().split(' ');
        // In "1: FLOCK ADVISORY WRITE 1234 08:02:5678 0 EOF", field 4 is the process id 1234 and
        // field 5 the file. In a waiter's line the "->" moves the id into field 5, which then has
        // no colons and is skipped.
        if (f.size() < 8)
            continue;
        const QList<QByteArray> id = f[5].split(':');
        if (id.size() != 3)
            continue;
        // The device numbers are hexadecimal, so "103" means major 259, while the inode is
        // decimal.
        const std::optional<qulonglong> maj = number(id[0], 16);
        const std::optional<qulonglong> min = number(id[1], 16);
        const std::optional<qulonglong> ino = number(id[2]);
        const std::optional<pid_t> pid = to_pid(f[4]);
        if (!maj || !min || !ino || !pid)
            continue;
        if (*ino == inode && *maj == ::major(device) && *min == ::minor(device))
            return pid;
    }
    return std::nullopt;
}

std::optional<pid_t> parse_fuser_output(const QByteArray& out)
{
    const QByteArray s = out.simplified();
    if (s.isEmpty())
        return std::nullopt;
    return to_pid(s.left(s.indexOf(' ') < 0 ? s.size() : s.indexOf(' ')));
}

std::optional<pid_t> lock_holder_pid(const QString& path, const QString& proc_locks, int fuser_timeout_ms)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // An unreadable table and a table without a matching line both lead on to fuser.
    if (const std::optional<QByteArray> table = fileio::read_all(proc_locks))
        if (const std::optional<pid_t> pid = parse_proc_locks(*table, st.st_dev, st.st_ino))
            return pid;
    // An absolute path, so that no name is ever taken for one of the tool's
    // options.
    runner::Options opt;
    opt.timeout_ms = fuser_timeout_ms;
    const runner::Result r = runner::run({QStringLiteral("fuser"), QFileInfo(path).absoluteFilePath()}, opt);
    // The exit status is not looked at: output without a process id already gives none in the
    // parser.
    if (!r.started || r.timed_out)
        return std::nullopt;
    return parse_fuser_output(r.out);
}

QString cmdline(pid_t pid)
{
    const std::optional<QByteArray> raw = fileio::read_all(QString::fromLatin1(proc_path(pid, "cmdline")));
    if (!raw)
        return {};
    QByteArray s = *raw;
    // The arguments end in NUL bytes, so "prog\0-a\0" becomes "prog -a " and, trimmed, "prog -a".
    s.replace('\0', ' ');
    return QString::fromLocal8Bit(s).trimmed();
}

// ---------------------------------------------------------------------------

std::optional<Holder> Holder::pin(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    Holder h;
    h._pid = pid;
    h._pidfd = pidfd_open(pid);
    // With ENOSYS the pin goes on without a pidfd, and later checks and signals use the plain
    // process id.
    if (h._pidfd < 0 && errno != ENOSYS)
        return std::nullopt;  // gone already
    h._cmdline = lock_holder::cmdline(pid);
    h._uid = uid_of(pid);
    const bool mine = h._uid == ::getuid();
    // The pidfd still alive: what was read belongs to the pinned process,
    // not to a newcomer that took over its id.
    if (!h.alive())
        return std::nullopt;
    h._kind = mine ? classify(h._cmdline) : Kind::Other;
    return h;
}

Holder::Holder(Holder&& other) noexcept
    : _pid(other._pid), _pidfd(other._pidfd), _cmdline(std::move(other._cmdline)), _uid(other._uid), _kind(other._kind)
{
    // Only one object may own the descriptor, or the moved-from one would close it in its
    // destructor.
    other._pidfd = -1;
}

Holder& Holder::operator=(Holder&& other) noexcept
{
    // Without this test a self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        if (_pidfd >= 0)
            ::close(_pidfd);
        _pid = other._pid;
        _pidfd = other._pidfd;
        _cmdline = std::move(other._cmdline);
        _uid = other._uid;
        _kind = other._kind;
        other._pidfd = -1;
    }
    return *this;
}

Holder::~Holder()
{
    if (_pidfd >= 0)
        ::close(_pidfd);
}

bool Holder::of_another_user() const
{
    // An unknown user id gives false, not true.
    return _uid && *_uid != ::getuid();
}

QString Holder::user_name() const
{
    if (!_uid)
        return {};
    // getpwuid returns storage that a later call may overwrite, so the name is copied into a
    // QString at once.
    if (const passwd* pw = ::getpwuid(*_uid); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("uid %1").arg(*_uid);
}

bool Holder::alive() const
{
    if (_pidfd >= 0)
        return pidfd_send_signal(_pidfd, 0) == 0;
    return ::kill(_pid, 0) == 0 || errno == EPERM;
}

Holder::Ended Holder::terminate_if_unchanged() const
{
    // The process is checked before and after the two reads, so that a process that ended
    // meanwhile is reported as Gone and not as Changed.
    if (!alive())
        return Ended::Gone;
    const bool mine = owned_by_me(_pid);
    const QString now = lock_holder::cmdline(_pid);
    if (!alive())
        return Ended::Gone;
    if (!mine || now != _cmdline)
        return Ended::Changed;
    const int rc = _pidfd >= 0 ? pidfd_send_signal(_pidfd, SIGTERM) : ::kill(_pid, SIGTERM);
    // ESRCH means it ended after the last check; another failure is reported as Changed, so that
    // result can also mean that the signal was refused.
    if (rc != 0)
        return errno == ESRCH ? Ended::Gone : Ended::Changed;
    return Ended::Signalled;
}

// The pin is released on return, so the answer holds for the moment of the call only.
bool is_pro_app(pid_t pid)
{
    const std::optional<Holder> h = Holder::pin(pid);
    return h && h->kind() == Kind::Pro;
}

bool is_free_app(pid_t pid)
{
    const std::optional<Holder> h = Holder::pin(pid);
    return h && h->kind() == Kind::Free;
}

}  // namespace lock_holder
