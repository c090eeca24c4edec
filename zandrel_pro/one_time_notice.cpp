#include "zandrel_pro/one_time_notice.h"

#include "zandrel/paths.h"

#include <QFileInfo>

QString OneTimeNotice::sentinel_path() const
{
    return paths::config_dir() + QLatin1Char('/') + _marker_name;
}

bool OneTimeNotice::already_shown() const
{
    const QFileInfo fi(sentinel_path());
    return fi.exists() || fi.isSymLink();
}

void OneTimeNotice::mark_shown() const
{
    paths::make_dirs(paths::config_dir());
    paths::touch(sentinel_path());
}
