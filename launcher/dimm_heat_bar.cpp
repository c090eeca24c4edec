/*
 * Draws a temperature as a bar. The setters store a temperature and a colour ramp and ask for a
 * repaint where something visible changes, and paintEvent derives the fill afresh from both.
 * Length and colour come from the same ratio, so they move together.
 */
#include "launcher/dimm_heat_bar.h"

#include "launcher/reskin.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dimm_heat_bar {

double heat_ratio(double temp_c)
{
    const double r = (temp_c - reskin::DIMM_HEAT_LO) / (reskin::DIMM_HEAT_HI - reskin::DIMM_HEAT_LO);
    return std::clamp(r, 0.0, 1.0);
}

int fill_width(double temp_c, double bar_width, double bar_height)
{
    const double radius = bar_height / 2;
    // At 50 °C a 200 × 5 bar fills 100 px; at 1 °C the share is only 2 px, so the cap's 5 px win.
    return static_cast<int>(std::max(2 * radius, heat_ratio(temp_c) * bar_width));
}

}  // namespace dimm_heat_bar

DimmHeatBar::DimmHeatBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background: transparent;"));
}

void DimmHeatBar::set_gradient_stops(const gauge::Stops& stops)
{
    if (stops == _stops)
        return;
    _stops = stops;
    if (_temp)
        update();
}

void DimmHeatBar::set_temp(std::optional<double> temp_c)
{
    // NaN never equals itself: kept, it would defeat the comparison below and repaint on every
    // call.
    if (temp_c && !std::isfinite(*temp_c))
        temp_c.reset();
    if (temp_c == _temp)
        return;
    _temp = temp_c;
    update();
}

QColor DimmHeatBar::fill_color() const
{
    return reskin::lerp_gradient(_stops, _temp ? dimm_heat_bar::heat_ratio(*_temp) : 0.0);
}

void DimmHeatBar::paintEvent(QPaintEvent*)
{
    if (width() < 4 || height() < 2)
        return;
    const double h = height();
    const double radius = h / 2;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 30));
    p.drawRoundedRect(QRectF(0, 0, width(), h), radius, radius);
    if (!_temp)
        return;
    p.setBrush(fill_color());
    p.drawRoundedRect(QRectF(0, 0, dimm_heat_bar::fill_width(*_temp, width(), h), h), radius, radius);
}
