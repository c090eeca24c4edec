#pragma once
// Where the program's own image files are: the tray icon and the Pro logo
// of the status band. Each is a path only when it names a regular file.
#include <QString>

namespace packaged {

// The tray icon; empty when there is none.
QString icon_path();
// The Pro logo; empty when there is none.
QString logo_path();

}  // namespace packaged
