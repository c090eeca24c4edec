#include "zandrel/hostroot.h"

#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <unistd.h>

namespace hostroot {

QString root()
{
    if (!qEnvironmentVariableIsEmpty("ZANDREL_TEST")) {
        const QString r = qEnvironmentVariable("ZANDREL_HOST_ROOT");
        if (!r.isEmpty())
            return r;
    }
    return QStringLiteral("/");
}

QString path(const QString& root, const QString& absolute)
{
    if (root.isEmpty() || root == QLatin1String("/"))
        return absolute;
    QString r = root;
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

std::optional<QByteArray> read_file(const QString& path, qsizetype limit)
{
    const QByteArray name = path.toLocal8Bit();
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray out;
    char buf[4096];
    bool failed = false;
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<qsizetype>(n));
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    if (out.size() > limit)
        out.truncate(limit);
    return out;
}

std::optional<QByteArray> read_trimmed(const QString& path)
{
    auto data = read_file(path);
    if (!data)
        return std::nullopt;
    return data->trimmed();
}

std::optional<qint64> parse_int(const QByteArray& text)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const char* b = t.constData();
    const char* e = b + t.size();
    if (*b == '+' && b + 1 < e && b[1] != '-')
        ++b;  // "+5" is 5; "+-5" stays malformed
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(b, e, value);
    if (ec != std::errc() || ptr != e)
        return std::nullopt;
    return value;
}

std::optional<qint64> read_int(const QString& path)
{
    auto data = read_file(path, 4096);
    if (!data)
        return std::nullopt;
    return parse_int(*data);
}

}  // namespace hostroot
