#pragma once
// The status band's frame-rate graph: the last 120 samples as one line,
// scaled to the refresh-rate ceiling (or to the largest sample above it),
// drawn in the traffic-light colour of the newest sample.
#include <QPolygonF>
#include <QSizeF>
#include <QWidget>

#include <deque>

namespace sparkline {

inline constexpr int CAPACITY = 120;
inline constexpr double MARGIN = 5;
inline constexpr double PEN_WIDTH = 1.6;

// The value drawn at the top edge: the larger of the ceiling and the
// largest sample, 1.0 when that is 0.
double scale_top(const std::deque<double>& samples, double ceiling);
// The line's points inside a widget of `size`: the samples always span the
// whole width, oldest on the left. Empty with fewer than two samples.
QPolygonF points(const std::deque<double>& samples, double ceiling, QSizeF size);

// Samples as a line inside `size` less `margin` on every side: the first at
// the left edge, the last at the right, `top` at the top edge and 0 at the
// bottom. Empty with fewer than two samples. Every sparkline draws this.
QPolygonF polyline(const std::deque<double>& samples, double top, QSizeF size, double margin);

// Appends `v` to the ring, dropping the oldest beyond `capacity`. Returns
// whether the ring changed: a full ring of samples all equal to `v` stays
// as it was, and its graph need not be drawn again.
bool push(std::deque<double>& ring, double v, size_t capacity);

}  // namespace sparkline

class Sparkline : public QWidget {
    Q_OBJECT
public:
    explicit Sparkline(QWidget* parent = nullptr);

    // The ceiling in Hz; 60 when not a positive number.
    void set_max_fps(double hz);
    // Adds a sample (oldest dropped beyond 120); a NaN or infinite one is
    // ignored. Repaints only when the line changes.
    void push(double fps);
    void clear();

    const std::deque<double>& samples() const { return _buf; }
    double max_fps() const { return _max_fps; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::deque<double> _buf;
    double _max_fps = 60.0;
};
