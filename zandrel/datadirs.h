#pragma once
// Finds the folders of data files that ship with the program (assets,
// themes, shaders, sounds, vendor). They keep the source tree's layout
// below one root:
//
//   <root>/assets/icon.png
//   <root>/zandrel_pro/themes/..., <root>/zandrel_pro/shaders/..., ...
//
// The root is the first of these that exists:
//   1. $APPDIR/usr/share/zandrel-pro   (inside an AppImage)
//   2. <dir of the executable>/../share/zandrel-pro   (installed prefix)
//   3. the source tree the program was built from   (build tree, tests)
#include <QString>

namespace datadirs {

QString root();
// root() + "/" + relative, whether or not it exists.
QString path(const QString& relative);
// The Pro engines' data folder: root()/zandrel_pro
QString pro_dir();

}  // namespace datadirs
