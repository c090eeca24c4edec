/*
 * Looks on disk at each call, so a picture added or removed later is noticed, and callers must be
 * ready for an empty path.
 */
#include "launcher/packaged_paths.h"

#include "zandrel/datadirs.h"

#include <QFileInfo>

namespace packaged {

namespace {

QString if_file(const QString& path)
{
    return QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

QString icon_path()
{
    const QString pro = if_file(datadirs::pro_path(QStringLiteral("assets/icon.png")));
    return !pro.isEmpty() ? pro : if_file(datadirs::path(QStringLiteral("assets/icon.png")));
}

QString logo_path()
{
    return if_file(datadirs::path(QStringLiteral("assets/zandrel.png")));
}

}  // namespace packaged
