#include "zandrel/desktop_entry.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop_entry {

QByteArray build(const std::vector<Line>& lines)
{
    QByteArray out("[Desktop Entry]\n");
    for (const auto& [key, value] : lines) {
        out += key.toUtf8();
        out += '=';
        out += value.toUtf8();
        out += '\n';
    }
    return out;
}

QString quote_exec_arg(const QString& arg)
{
    // Quoting rule first: inside double quotes ", `, $ and \ take a backslash.
    QString quoted;
    quoted.reserve(arg.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // Then the string-value escapes, and "%" doubled for the field codes.
    QString out;
    out.reserve(quoted.size() + 8);
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '%': out += QLatin1String("%%"); break;
        default: out += c;
        }
    }
    return out;
}

bool write(const QString& path, const QByteArray& text, QString* error)
{
    const auto fail = [&](const QString& what, int err) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    const QFileInfo info(path);
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                        + QStringLiteral(".tmp.XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot create a temporary file beside ") + path, errno);
    int err = 0;
    if (::fchmod(fd, 0644) != 0)
        err = errno;
    qsizetype done = 0;
    while (!err && done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
        } else {
            done += n;
        }
    }
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmpl.constData(), target.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmpl.constData());
        return fail(QStringLiteral("cannot write ") + path, err);
    }
    return true;
}

}  // namespace desktop_entry
