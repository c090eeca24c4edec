/*
 * Builds, quotes, writes and reads back desktop entry text. quote_exec_arg() makes one argument
 * fit for an Exec value, build() joins lines into bytes, and write() puts them in place through
 * fileio. is_active() works on what read() returns, so an entry that read() refuses counts as
 * inactive. unreadable_entry() judges files by kind and size without opening them.
 */
#include "zandrel/desktop_entry.h"

#include "zandrel/fileio.h"

#include <QDir>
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
        // Values go in unchanged: a raw line feed would start a new line of the entry, so escaping
        // must be done beforehand.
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
    // This pass must come second, since it also doubles the backslashes added above: a$b% becomes
    // "a\$b%" and then "a\\$b%%", and a single backslash ends up as four.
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
    const std::optional<QString> text = read(path);
    if (!text)
        return false;
    for (QString line : text->split(QLatin1Char('\n'))) {
        // Trimming also drops a carriage return at the line's end, and "Hidden = true" matches
        // once its spaces are gone; case still counts, so "Hidden=True" does not.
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

std::optional<QString> read(const QString& path)
{
    const std::optional<QByteArray> data = fileio::read_file(path, fileio::SETTINGS_MAX_BYTES);
    if (!data)
        return std::nullopt;
    // Stateless, because the whole file is decoded at once: a sequence cut off at the end is an
    // error, not something to be continued later.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(*data);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> unreadable_entry(const QString& dir)
{
    // QDir lists FIFOs, devices and dangling links only with the System flag; without it the
    // entries looked for here would be missed.
    const QStringList names =
        QDir(dir).entryList({QStringLiteral("*.desktop")}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        struct stat st {};
        // stat() follows links and does not open the file, so a FIFO cannot block here.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            if (errno == ENOENT)
                continue;  // a dangling link: nothing to read
            return path;
        }
        if (!S_ISREG(st.st_mode) || st.st_size > fileio::SETTINGS_MAX_BYTES)
            return path;
    }
    return std::nullopt;
}

}  // namespace desktop_entry
