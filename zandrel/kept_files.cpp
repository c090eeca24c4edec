#include "zandrel/kept_files.h"

#include "zandrel/fileio.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/timebase.h"

#include <QJsonDocument>

ZANDREL_LOG_CATEGORY(lc_kept, "zandrel.kept_files")

KeptFiles& KeptFiles::instance()
{
    static auto* list = new KeptFiles();  // outlives static destruction
    return *list;
}

void KeptFiles::note(const QString& kept, const QString& line)
{
    const Entry e{kept, line};
    _entries.append(e);
    emit noted(e);
}

QString KeptFiles::shown_path(const QString& path)
{
    const QString home = paths::home();
    if (home.isEmpty() || home == QLatin1String("/") || !path.startsWith(home + QLatin1Char('/')))
        return path;
    return QLatin1Char('~') + path.mid(home.size());
}

std::optional<QString> KeptFiles::keep(const QString& path, const QString& line, double now, QString* error)
{
    const std::optional<QString> kept = fileio::keep_aside(path, now, error);
    if (kept)
        note(*kept, line.arg(shown_path(*kept)));
    return kept;
}

bool KeptFiles::keep_if_unreadable(const QString& path, qsizetype max_bytes,
                                   const std::function<bool(const QByteArray&)>& readable, const QString& what,
                                   QString* error)
{
    const fileio::ReadResult r = fileio::read_regular(path, max_bytes);
    if (r.error == fileio::ReadError::Missing || (r.data && readable(*r.data)))
        return true;
    QString why;
    const std::optional<QString> kept =
        keep(path, QStringLiteral("Your %1 could not be read: the file was kept as %2, and a new one was written.")
                       .arg(what, QStringLiteral("%1")),
             timebase::wall_seconds(), &why);
    if (!kept) {
        const QString text = QStringLiteral("cannot move the unreadable %1 aside: %2").arg(path, why);
        qCWarning(lc_kept).noquote() << text;
        if (error)
            *error = text;
        return false;
    }
    qCWarning(lc_kept).noquote() << QStringLiteral("the unreadable %1 was kept as %2").arg(path, *kept);
    return true;
}

bool KeptFiles::json_object(const QByteArray& bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    return err.error == QJsonParseError::NoError && doc.isObject();
}
