#pragma once
// Finds the folders of data files that ship with the program (assets,
// themes, shaders, sounds, vendor). They keep the source tree's layout
// below one root:
//
//   <root>/assets/icon.png
//   <root>/zandrel_pro/themes/..., <root>/zandrel_pro/shaders/..., ...
//
// The root is the first of these that holds an assets folder:
//   1. $APPDIR/usr/share/zandrel-pro, when the program runs from its
//      AppImage (zandrel/appimage_env.h): the image's own files
//   2. <dir of the executable>/../share/zandrel-pro   (installed prefix)
//   3. in builds made with the tests, and only for a program run from its
//      build tree: the source tree it was built from
// Roots 2 and 3 count only when trusted (zandrel/trusted_path.h): a root
// that another user owns or can write is refused with a warning, since its
// themes, sounds and link map would be taken as the program's own. Without
// a root the program runs on its built-in defaults.
#include <QString>

namespace datadirs {

// The root, or an empty text when there is none.
QString root();
// The root for a program file at `executable`; root() is root_for() the
// running program.
QString root_for(const QString& executable);
// root() + "/" + relative, whether or not it exists; an empty text when
// there is no root.
QString path(const QString& relative);
// The Pro engines' data folder root()/zandrel_pro; empty without a root.
QString pro_dir();
// pro_dir() + "/" + relative; empty without a root.
QString pro_path(const QString& relative);

}  // namespace datadirs
