/*
 * Picks the colour from the rate's share of the ceiling: against 60, 57 is green, 30 amber, 29
 * red.
 */
#include "launcher/fps_color.h"

namespace fps_color {

QString fps_color(double value, double ceiling)
{
    const double ratio = ceiling > 0 ? value / ceiling : 0.0;
    if (ratio >= 0.95)
        return QStringLiteral("#3ecf8e");
    if (ratio >= 0.5)
        return QStringLiteral("#f5a623");
    return QStringLiteral("#ff4040");
}

}  // namespace fps_color
