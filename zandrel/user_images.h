#pragma once
// Pictures read from the user's folders (the application icon and its
// fallback file, the About card's logo) through the bounded reader, so that
// a FIFO, a device or a huge file planted where a picture should be costs
// the picture, not the start-up: Qt's image loading opens files with a
// blocking open and no size cap. GUI thread only.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace user_images {

// The picture in `path` (a regular file of at most
// fileio::RECORD_MAX_BYTES), or a null pixmap.
QPixmap read_pixmap(const QString& path);

// The icon theme's icon `name` with the picture in `fallback_file` as its
// fallback (QIcon::fromTheme). The theme is asked only while every file of
// that name in the icon folders under the home directory is a regular file
// within the cap; otherwise (with a warning) the fallback alone is used.
QIcon theme_icon(const QString& name, const QString& fallback_file);

}  // namespace user_images
