#pragma once
// The program's own pictures as files: the tray icon and the Pro logo. They
// are found below the data root of zandrel/datadirs, which works from the
// build tree, the installed prefix and an AppImage, and needs no Qt
// application.
#include <QString>

namespace packaged {

// The tray icon: assets/icon.png of the Pro data folder, else the core's
// own assets/icon.png. Empty unless it is a regular file.
QString icon_path();

// The Pro logo: assets/zandrel.png at the top of the data root. Empty
// unless it is a regular file.
QString logo_path();

}  // namespace packaged
