#pragma once
// The network panel's graph: the last 30 receive and send rates (MB/s) as
// two lines on one shared scale, so their heights compare. It starts empty
// and fills from the right as rates come: a rate it was never given is not
// drawn as 0.
#include <QColor>
#include <QPolygonF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <deque>

namespace net_sparkline {

inline constexpr int N = 30;
inline constexpr double MARGIN = 3;
inline constexpr double PEN_WIDTH = 1.5;

// The largest value of both series, at least 0.1.
double peak(const std::deque<double>& rx, const std::deque<double>& tx);
// One series' points inside a widget of `size` (sparkline::polyline): of
// the widget's full 30-sample ring, sample i at x = 3 + i × (width − 6) / 29,
// the peak at the top margin; fewer samples take the ring's last places
// (the newest at the right edge). No line with fewer than two.
QPolygonF points(const std::deque<double>& series, double peak, QSizeF size);

}  // namespace net_sparkline

class NetSparkline : public QWidget {
    Q_OBJECT
public:
    explicit NetSparkline(QWidget* parent = nullptr);

    // Line colours as colour texts (a text Qt cannot read draws black).
    void set_line_colors(const QString& rx_color, const QString& tx_color);
    // One second's rates; a NaN or infinite rate counts as 0. Repaints only
    // when a line changes (not while both stay flat at the same rate).
    void push(double rx, double tx);
    // Forgets every rate (an interface that is not there has none).
    void clear();

    const std::deque<double>& rx() const { return _rx; }
    const std::deque<double>& tx() const { return _tx; }
    QColor in_color() const { return _in_color; }
    QColor out_color() const { return _out_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::deque<double> _rx;
    std::deque<double> _tx;
    QColor _in_color;
    QColor _out_color;
};
