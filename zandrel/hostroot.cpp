/*
 * Places paths under the host root and reads small files with plain system calls. read_file()
 * loops to the end of the file, while read_head() and read_int() settle for one read(); the
 * integer readers then pass their bytes to parse_int(), which holds the rules for a valid number.
 * A failed open or read gives nothing, whereas an empty file gives empty text, except to the
 * integer readers, which need at least one digit.
 */
#include "zandrel/hostroot.h"

#include "zandrel/test_switches.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <unistd.h>

namespace hostroot {

namespace {

// O_NOCTTY keeps a terminal opened by mistake from becoming the controlling one; O_CLOEXEC keeps
// the descriptor out of programs started meanwhile.
constexpr int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The longest text an integer file may hold: 20 digits, a sign, white space.
constexpr qsizetype INT_FILE_MAX = 63;

bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// One read() into `buf`, retried after an interruption; -1 on failure.
ssize_t read_once(int fd, char* buf, size_t n)
{
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

}  // namespace

QString root()
{
    return test_switches::host_root().value_or(QStringLiteral("/"));
}

QString path(const QString& root, const QString& absolute)
{
    if (root.isEmpty() || root == QLatin1String("/"))
        return absolute;
    QString r = root;
    // "/srv/host//" becomes "/srv/host", so the join gives no double slash. The size test keeps a
    // root made only of slashes from becoming empty.
    while (r.size() > 1 && r.endsWith(QLatin1Char('/')))
        r.chop(1);
    if (absolute.startsWith(QLatin1Char('/')))
        return r + absolute;
    return r + QLatin1Char('/') + absolute;
}

QString path(const QString& absolute)
{
    return path(root(), absolute);
}

QByteArray encode(const QString& path)
{
    return QFile::encodeName(path);
}

std::optional<QByteArray> read_file(const QString& path, qsizetype limit)
{
    const int fd = ::open(encode(path).constData(), OPEN_FLAGS);
    if (fd < 0)
        return std::nullopt;
    QByteArray out;
    bool failed = false;
    while (out.size() < limit) {
        const qsizetype at = out.size();
        // 4 KiB first (most kernel files are smaller), then doubling.
        const qsizetype want = std::min<qsizetype>(limit - at, std::max<qsizetype>(at, 4096));
        out.resize(at + want);
        const ssize_t n = read_once(fd, out.data() + at, static_cast<size_t>(want));
        // Drops the part of the buffer that read() did not fill; max() turns the -1 of a failure
        // into 0.
        out.resize(at + std::max<ssize_t>(n, 0));
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
    }
    ::close(fd);
    // An error midway discards what was already read, so a caller never takes a partial text for
    // the whole.
    if (failed)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> read_head(const QByteArray& encoded_path, qsizetype max)
{
    const int fd = ::open(encoded_path.constData(), OPEN_FLAGS);
    if (fd < 0)
        return std::nullopt;
    QByteArray out(max, Qt::Uninitialized);
    const ssize_t n = read_once(fd, out.data(), static_cast<size_t>(max));
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    out.truncate(n);
    return out;
}

std::optional<QByteArray> read_trimmed(const QString& path)
{
    auto data = read_file(path);
    if (!data)
        return std::nullopt;
    return data->trimmed();
}

std::optional<qint64> parse_int(const char* b, const char* e)
{
    while (b < e && is_space(*b))
        ++b;
    while (e > b && is_space(e[-1]))
        --e;
    if (b == e)
        return std::nullopt;
    // from_chars() accepts a leading minus but no plus, so the plus is stepped over here. A lone
    // "+" stays and fails below.
    if (*b == '+' && b + 1 < e && b[1] != '-')
        ++b;  // "+5" is 5; "+-5" stays malformed
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(b, e, value);
    // The whole text must be used up: "12abc" stops at the "a" and gives nothing, as does a number
    // too large for qint64.
    if (ec != std::errc() || ptr != e)
        return std::nullopt;
    return value;
}

std::optional<qint64> parse_int(const QByteArray& text)
{
    return parse_int(text.constData(), text.constData() + text.size());
}

std::optional<qint64> read_int(const QByteArray& encoded_path)
{
    const int fd = ::open(encoded_path.constData(), OPEN_FLAGS);
    if (fd < 0)
        return std::nullopt;
    // The one spare byte reveals a file that is too long: 64 bytes read means more than the 63
    // allowed.
    char buf[INT_FILE_MAX + 1];
    const ssize_t n = read_once(fd, buf, sizeof buf);
    ::close(fd);
    if (n < 0 || n > INT_FILE_MAX)
        return std::nullopt;
    return parse_int(buf, buf + n);
}

std::optional<qint64> read_int(const QString& path)
{
    return read_int(encode(path));
}

}  // namespace hostroot
