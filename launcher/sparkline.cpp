/*
 * Keeps a short run of frame rates and paints it as a single line. Samples enter through
 * Sparkline::push, which drops non-finite values and leaves the ring to sparkline::push; a change
 * of samples or ceiling asks for a repaint. paintEvent then turns the buffer into points by way of
 * scale_top and polyline.
 */
#include "launcher/sparkline.h"

#include "launcher/fps_color.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace sparkline {

double scale_top(const std::deque<double>& samples, double ceiling)
{
    double top = ceiling;
    for (double v : samples)
        top = std::max(top, v);
    // polyline divides by this value, so 0 must not leave here.
    return top == 0 ? 1.0 : top;
}

QPolygonF points(const std::deque<double>& samples, double ceiling, QSizeF size)
{
    return polyline(samples, scale_top(samples, ceiling), size, MARGIN);
}

QPolygonF polyline(const std::deque<double>& samples, double top, QSizeF size, double margin)
{
    QPolygonF out;
    const auto n = static_cast<qsizetype>(samples.size());
    if (n < 2)
        return out;
    const double span_x = size.width() - 2 * margin;
    const double span_y = size.height() - 2 * margin;
    out.reserve(n);
    qsizetype i = 0;
    // y grows downwards, hence 1 - v / top: with height 60, margin 5 and top 144, a sample of 72
    // lands at 5 + 50 * 0.5 = 30.
    for (double v : samples)
        out << QPointF(margin + double(i++) * span_x / double(n - 1), margin + span_y * (1.0 - v / top));
    return out;
}

bool push(std::deque<double>& ring, double v, size_t capacity)
{
    if (ring.size() >= capacity && std::all_of(ring.begin(), ring.end(), [v](double s) { return s == v; }))
        return false;
    ring.push_back(v);
    while (ring.size() > capacity)
        ring.pop_front();
    return true;
}

}  // namespace sparkline

Sparkline::Sparkline(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(150);
}

void Sparkline::set_max_fps(double hz)
{
    const double ceiling = (std::isfinite(hz) && hz > 0) ? hz : 60.0;
    if (ceiling == _max_fps)
        return;
    _max_fps = ceiling;
    update();
}

void Sparkline::push(double fps)
{
    if (std::isfinite(fps) && sparkline::push(_buf, fps, sparkline::CAPACITY))
        update();
}

void Sparkline::clear()
{
    if (_buf.empty())
        return;
    _buf.clear();
    update();
}

void Sparkline::paintEvent(QPaintEvent*)
{
    const QPolygonF line = sparkline::points(_buf, _max_fps, QSizeF(size()));
    // Fewer than two samples give no line, so _buf.back() below has a sample to read.
    if (line.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromString(fps_color::fps_color(_buf.back(), _max_fps)));
    pen.setWidthF(sparkline::PEN_WIDTH);
    p.setPen(pen);
    p.drawPolyline(line);
}
