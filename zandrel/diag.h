#pragma once
// The core's diagnostics: single lines on standard error beginning
// "[Zandrel] ", written unbuffered so none is lost at a sudden end.
#include <QString>

namespace diag {

void line(const QString& text);

}  // namespace diag
