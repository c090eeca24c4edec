#include "launcher/packaged_paths.h"

#include "zandrel/datadirs.h"

#include <QFileInfo>

namespace packaged {

namespace {

// The first of the data files that is a regular file.
QString first_file(std::initializer_list<const char*> relative)
{
    for (const char* r : relative) {
        const QString p = datadirs::path(QString::fromLatin1(r));
        const QFileInfo info(p);
        if (info.isFile())
            return p;
    }
    return {};
}

}  // namespace

QString icon_path()
{
    return first_file({"zandrel_pro/assets/icon.png", "assets/icon.png"});
}

QString logo_path()
{
    return first_file({"assets/zandrel.png", "assets/icon.png"});
}

}  // namespace packaged
