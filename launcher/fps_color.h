#pragma once
// Traffic-light colouring of frame rates against the display's refresh
// rate.
#include <QString>

namespace fps_color {

// "#3ecf8e" (green) from 95 % of the ceiling up, "#f5a623" (amber) from
// 50 %, "#ff4040" (red) below; a ceiling that is not positive gives red.
QString fps_color(double value, double ceiling = 60.0);

}  // namespace fps_color
