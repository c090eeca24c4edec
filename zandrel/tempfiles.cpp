/*
 * Builds the names of temporary files and removes those a crash left behind. The three name
 * builders and match describe the same forms from opposite sides, so a change to one form must be
 * made in both or the sweep misses its files. remove_stale first collects the matching names of a
 * directory, then checks type, owner, age and writer of each before it unlinks. The directory
 * stays open throughout, and files are reached relative to it, not by full path.
 */
#include "zandrel/tempfiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tempfiles {

namespace {

constexpr std::string_view UNIQUE_INFIX = ".tmp.";
constexpr size_t UNIQUE_RANDOM = 6;  // the X of the template

bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A process id in plain decimal (no sign, no leading zero), above 0.
std::optional<pid_t> parse_pid(std::string_view s)
{
    // Ten digits are enough for the largest pid accepted, 2147483647, and cannot overflow the long
    // long below.
    if (s.empty() || s.size() > 10 || s.front() == '0')
        return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > 0x7fffffff)
        return std::nullopt;
    return static_cast<pid_t>(v);
}

bool starts_with(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && s.substr(0, p.size()) == p;
}
bool ends_with(std::string_view s, std::string_view p)
{
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// What a directory entry's name says: not ours, ours, or ours with the pid
// of its writer.
struct Match {
    // pid is set only for the Pid and Stem forms; a Unique name does not tell its writer, so age
    // alone protects it.
    bool ours = false;
    std::optional<pid_t> pid;
};

Match match(std::string_view entry, const Pattern& p)
{
    // Directory entries are raw bytes, so the pattern's name is encoded the same way before
    // comparing.
    const QByteArray name = QFile::encodeName(p.name);
    const std::string_view n(name.constData(), static_cast<size_t>(name.size()));
    switch (p.form) {
    case Pattern::Unique: {
        // "." + name + ".tmp." + six letters or digits
        const size_t tail = UNIQUE_INFIX.size() + UNIQUE_RANDOM;
        // The tail is 5 + 6 = 11 characters, and at least one character of name must stand between
        // it and the dot. In ".a.conf.tmp.Ab12Cd" the middle is "a.conf".
        if (entry.size() <= 1 + tail || entry.front() != '.')
            return {};
        const std::string_view middle = entry.substr(1, entry.size() - 1 - tail);
        const std::string_view suffix = entry.substr(entry.size() - tail);
        if (!starts_with(suffix, UNIQUE_INFIX)
            || !std::all_of(suffix.begin() + UNIQUE_INFIX.size(), suffix.end(), is_alnum))
            return {};
        if (!n.empty() && middle != n)
            return {};
        return {true, std::nullopt};
    }
    case Pattern::Pid: {
        // name + ".tmp." + pid
        if (n.empty() || !starts_with(entry, n) || !starts_with(entry.substr(n.size()), UNIQUE_INFIX))
            return {};
        const auto pid = parse_pid(entry.substr(n.size() + UNIQUE_INFIX.size()));
        return pid ? Match{true, pid} : Match{};
    }
    case Pattern::Stem: {
        // "." + stem + "-" + pid + ".tmp"
        if (n.empty() || entry.size() < n.size() + 2 || entry.front() != '.' || !ends_with(entry, ".tmp"))
            return {};
        const std::string_view rest = entry.substr(1);
        if (!starts_with(rest, n) || rest.size() <= n.size() || rest[n.size()] != '-')
            return {};
        // The last 4 characters are ".tmp", which holds no "-", so the dash found above lies
        // before them and the length cannot wrap. For stem "s", ".s-4242.tmp" leaves "4242".
        const std::string_view digits = rest.substr(n.size() + 1, rest.size() - n.size() - 1 - 4);
        const auto pid = parse_pid(digits);
        return pid ? Match{true, pid} : Match{};
    }
    }
    return {};
}

// Signal 0 sends nothing and only tests for the process; EPERM means it exists but belongs to
// someone else. The pid must be above 0, as parse_pid ensures, because kill treats 0 and negative
// values as groups.
bool process_runs(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

double seconds(const timespec& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

// The six X must stay last, because mkostemp replaces them in place.
QByteArray unique_template(const QString& target)
{
    const QFileInfo info(target);
    return QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                             + QStringLiteral(".tmp.XXXXXX"));
}

QString pid_path(const QString& target, pid_t pid)
{
    return target + QStringLiteral(".tmp.") + QString::number(static_cast<qint64>(pid));
}

QString stem_path(const QString& dir, const QString& stem, pid_t pid)
{
    return dir + QStringLiteral("/.") + stem + QLatin1Char('-') + QString::number(static_cast<qint64>(pid))
           + QStringLiteral(".tmp");
}

int remove_stale(const QString& dir, const std::vector<Pattern>& patterns, const SweepOptions& options)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // On success the stream owns fd and closedir closes it; on failure fd must be closed by hand.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return 0;
    }
    std::vector<std::pair<std::string, Match>> candidates;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view entry(e->d_name);
        for (const Pattern& p : patterns) {
            const Match m = match(entry, p);
            if (m.ours) {
                candidates.emplace_back(std::string(entry), m);
                // The first matching pattern settles the entry, so no name is collected twice.
                break;
            }
        }
    }

    // Compared with file times below, so the clock must count from the epoch, as wall_seconds
    // does; monotonic_seconds would not fit.
    const double now = options.now();
    const uid_t uid = ::getuid();
    int removed = 0;
    for (const auto& [name, m] : candidates) {
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != uid)
            continue;
        // Writing moves the modification time, a rename, link or chmod the
        // change time; a copy may set the modification time into the past.
        const double last = std::max(seconds(st.st_mtim), seconds(st.st_ctim));
        // With now at 10000 and a last change at 9500, the age of 500 is below the default 600 and
        // the file stays. A change time in the future gives a negative age and also stays.
        if (now - last < options.stale_after_s)
            continue;
        // If the pid has since been given to another process, the file stays until a sweep after
        // that one ends.
        if (m.pid && process_runs(*m.pid))
            continue;
        if (::unlinkat(::dirfd(d), name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(d);
    return removed;
}

}  // namespace tempfiles
