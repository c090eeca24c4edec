/*
 * Keeps two series of samples and draws them as two lines on one shared vertical scale. push and
 * clear change both series together and request a repaint, and paintEvent turns them into points
 * with the helpers in net_sparkline.
 */
#include "launcher/net_sparkline.h"

#include "launcher/reskin.h"
#include "launcher/sparkline.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace net_sparkline {

double peak(const std::deque<double>& rx, const std::deque<double>& tx)
{
    // The floor keeps the scale above zero: series of only zeros, or with 0.05 as their largest
    // value, give 0.1.
    double top = 0.1;
    for (double v : rx)
        top = std::max(top, v);
    for (double v : tx)
        top = std::max(top, v);
    return top;
}

QPolygonF points(const std::deque<double>& series, double peak, QSizeF size)
{
    QPolygonF line = sparkline::polyline(series, peak, size, MARGIN);
    const auto n = static_cast<qsizetype>(series.size());
    if (line.size() >= 2 && n < N) {
        // A series that is not yet full is moved to the right: three samples take slots N-3, N-2
        // and N-1, so the newest lies at width minus MARGIN.
        const double step = (size.width() - 2 * MARGIN) / double(N - 1);
        for (qsizetype i = 0; i < line.size(); ++i)
            line[i].setX(MARGIN + double(N - n + i) * step);
    }
    return line;
}

}  // namespace net_sparkline

NetSparkline::NetSparkline(QWidget* parent)
    : QWidget(parent),
      _in_color(QStringLiteral("#60c0ff")),
      _out_color(QStringLiteral("#ff9040"))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("background: transparent;"));
}

void NetSparkline::set_line_colors(const QString& rx_color, const QString& tx_color)
{
    const QColor in = reskin::parse_color(rx_color);
    const QColor out = reskin::parse_color(tx_color);
    if (in == _in_color && out == _out_color)
        return;
    _in_color = in;
    _out_color = out;
    update();
}

void NetSparkline::push(double rx, double tx)
{
    // A NaN or infinite value is stored as 0, so it cannot distort the peak. Both pushes run
    // before the test, since calling them inside the || could skip the second.
    const bool rx_moved = sparkline::push(_rx, std::isfinite(rx) ? rx : 0.0, net_sparkline::N);
    const bool tx_moved = sparkline::push(_tx, std::isfinite(tx) ? tx : 0.0, net_sparkline::N);
    if (rx_moved || tx_moved)
        update();
}

void NetSparkline::clear()
{
    if (_rx.empty() && _tx.empty())
        return;
    _rx.clear();
    _tx.clear();
    update();
}

void NetSparkline::paintEvent(QPaintEvent*)
{
    if (width() < 4 || height() < 4 || _rx.size() < 2)
        return;
    // One peak for both lines keeps their heights comparable.
    const double top = net_sparkline::peak(_rx, _tx);
    const QSizeF area(size());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_in_color);
    pen.setWidthF(net_sparkline::PEN_WIDTH);
    p.setPen(pen);
    p.drawPolyline(net_sparkline::points(_rx, top, area));
    pen.setColor(_out_color);
    p.setPen(pen);
    p.drawPolyline(net_sparkline::points(_tx, top, area));
}
