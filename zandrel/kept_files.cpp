#include "zandrel/kept_files.h"

#include "zandrel/paths.h"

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
