#include "zandrel/desktop_entry.h"

#include "zandrel/fileio.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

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

bool is_active(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    const std::optional<QByteArray> data = fileio::read_all(path, 1024 * 1024);
    if (!data)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*data);
    if (utf8.hasError())
        return false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed().remove(QLatin1Char(' '));
        if (line == QLatin1String("Hidden=true") || line == QLatin1String("X-GNOME-Autostart-enabled=false"))
            return false;
    }
    return true;
}

bool write(const QString& path, const QByteArray& text, QString* error)
{
    QString why;
    if (fileio::replace(path, text, {}, &why))
        return true;
    if (error)
        *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + why;
    return false;
}

}  // namespace desktop_entry
