#include "zandrel/gauge.h"

#include "zandrel/config.h"
#include "zandrel/numtext.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gauge {

Stops default_gradient()
{
    return {{0.0, color_from_text(QStringLiteral("#00aaff"))},
            {0.25, color_from_text(QStringLiteral("#39ff14"))},
            {0.65, color_from_text(QStringLiteral("#ffd000"))},
            {0.85, color_from_text(QStringLiteral("#ff8800"))},
            {1.0, color_from_text(QStringLiteral("#ff2020"))}};
}

QColor plain_color(const QString& text)
{
    return QColor::fromString(text);
}

ColorFromText color_from_text = plain_color;
std::optional<QString> VALUE_INK;
bool pro_qcolor_shim = false;

QColor hsv_blend(const QColor& c1, const QColor& c2, double t)
{
    float h1, s1, v1, a1, h2, s2, v2, a2;
    c1.toHsv().getHsvF(&h1, &s1, &v1, &a1);
    c2.toHsv().getHsvF(&h2, &s2, &v2, &a2);
    if (h1 < 0 && h2 < 0) {
        h1 = 0;
        h2 = 0;
    } else if (h1 < 0) {
        h1 = h2;
    } else if (h2 < 0) {
        h2 = h1;
    }
    double dh = double(h2) - double(h1);
    if (dh > 0.5)
        dh -= 1;
    else if (dh < -0.5)
        dh += 1;
    double h = std::fmod(double(h1) + dh * t, 1.0);
    if (h < 0)
        h += 1;
    auto lerp = [t](float a, float b) { return float(double(a) + (double(b) - double(a)) * t); };
    return QColor::fromHsvF(float(h), lerp(s1, s2), lerp(v1, v2), lerp(a1, a2));
}

QColor color_at(const Stops& stops, double ratio)
{
    if (stops.empty())
        return QColor();
    if (!(ratio >= 0))  // also NaN
        ratio = 0;
    ratio = std::min(ratio, 1.0);
    if (ratio <= stops.front().pos)
        return stops.front().color;
    if (ratio >= stops.back().pos)
        return stops.back().color;
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        const auto& [p0, c0] = stops[i];
        const auto& [p1, c1] = stops[i + 1];
        if (p0 <= ratio && ratio <= p1) {
            const double t = p1 <= p0 ? 0.0 : (ratio - p0) / (p1 - p0);
            return hsv_blend(c0, c1, t);
        }
    }
    return stops.back().color;
}

}  // namespace gauge

namespace {

constexpr double EASE = 0.14;
constexpr double REST_EPS = 0.02;
constexpr int BLINK_CYCLE = 40;
constexpr int BLINK_LIT = 26;

// Geometry of one paint, from the widget size.
struct Geometry {
    bool drawable = false;
    double cx = 0, cy = 0, r = 0, ir = 0;
    QRectF arc;
    QRectF number, unit, title;
};

Geometry geometry_for(QSize size)
{
    Geometry g;
    const double pad = Gauge::TRACK_W / 2 + 2;
    const double diameter = std::min(size.width(), size.height()) - 2 * pad;
    if (diameter <= 0)
        return g;
    g.drawable = true;
    g.r = diameter / 2;
    g.cx = size.width() / 2.0;
    g.cy = size.height() / 2.0;
    g.arc = QRectF(g.cx - g.r, g.cy - g.r, diameter, diameter);
    g.ir = g.r - Gauge::TRACK_W - 8;
    const double ir = g.ir;
    g.number = QRectF(g.cx - ir, g.cy - 0.62 * ir, 2 * ir, 0.58 * ir);
    g.unit = QRectF(g.cx - ir, g.cy + 0.06 * ir, 2 * ir, 0.32 * ir);
    g.title = QRectF(g.cx - ir, g.cy + 0.4 * ir, 2 * ir, 0.4 * ir);
    return g;
}

int floor_pt(double v)
{
    return static_cast<int>(std::floor(v));
}

QFont number_font(double ir)
{
    QFont f(QStringLiteral("Roboto Mono"));
    f.setBold(true);
    f.setPointSize(std::max(12, floor_pt(0.4 * ir)));
    return f;
}

QFont unit_font(double ir)
{
    QFont f(QStringLiteral("Inter"));
    f.setWeight(QFont::Normal);
    f.setPointSize(std::max(8, floor_pt(0.18 * ir)));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return f;
}

QFont title_font(double ir)
{
    QFont f(QStringLiteral("Inter"));
    f.setBold(true);
    f.setPointSize(std::max(8, floor_pt(0.16 * ir)));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return f;
}

QPen arc_pen(const QColor& c, double width)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// Qt wants sixteenths of a degree; truncated towards zero.
int sixteenths(double degrees)
{
    return static_cast<int>(degrees * 16);
}

void draw_ticks(QPainter& p, const Geometry& g, const QColor& colour)
{
    p.setPen(QPen(colour, 1.5));
    for (int i = 0; i <= Gauge::TICKS; ++i) {
        const double deg = Gauge::START_ANGLE - (double(i) / Gauge::TICKS) * Gauge::SPAN_ANGLE;
        const double a = deg * std::numbers::pi / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        const double r1 = g.r - 2, r2 = g.r - 11;
        p.drawLine(QPointF(g.cx + r1 * c, g.cy - r1 * s), QPointF(g.cx + r2 * c, g.cy - r2 * s));
    }
}

QColor config_colour(const Config& config, const char* key)
{
    return gauge::color_from_text(config.get(QLatin1String(key)).to_text());
}

}  // namespace

Gauge::Gauge(const QString& title_, const QString& unit_, double lo_, double hi_, const QString& color,
             Config& config, std::optional<double> warn_, std::optional<double> crit_, int decimals_,
             std::optional<double> blink_above_, QWidget* parent)
    : QWidget(parent),
      title(title_),
      unit(unit_),
      lo(lo_),
      hi(hi_),
      warn(warn_),
      crit(crit_),
      blink_above(blink_above_),
      decimals(decimals_),
      _config(config),
      _color(color),
      _target(lo_),
      _cur(lo_)
{
    _gradient_stops = _build_stops();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(140, 140);
    _timer = new QTimer(this);
    _timer->setInterval(gauge::ANIM_INTERVAL_MS);
    connect(_timer, &QTimer::timeout, this, &Gauge::_tick);
}

gauge::Stops Gauge::_build_stops() const
{
    double span = hi - lo;
    if (span == 0)
        span = 1.0;
    if (!warn || !crit)
        return gauge::default_gradient();
    const double wp = std::clamp((*warn - lo) / span, 0.0, 1.0);
    const double cp = std::clamp((*crit - lo) / span, 0.0, 1.0);
    return {{0.0, gauge::color_from_text(QStringLiteral("#00aaff"))},
            {0.25, gauge::color_from_text(QStringLiteral("#39ff14"))},
            {wp, gauge::color_from_text(QStringLiteral("#ffd000"))},
            {(wp + cp) / 2, gauge::color_from_text(QStringLiteral("#ff8800"))},
            {cp, gauge::color_from_text(QStringLiteral("#ff2020"))}};
}

void Gauge::set_value(double v)
{
    if (_unavailable)
        return;
    if (_convert)
        v = _convert(v);
    if (!std::isfinite(v))
        return;  // a broken reading keeps the last target
    _target = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
    _wake();
}

void Gauge::set_unavailable(bool flag)
{
    _unavailable = flag;
    update();
    _wake();
}

void Gauge::set_label(const QString& text)
{
    title = text;
    update();
}

void Gauge::set_input_conversion(std::function<double(double)> convert)
{
    _convert = std::move(convert);
}

bool Gauge::animating() const
{
    return _timer->isActive();
}

bool Gauge::_blinking() const
{
    return blink_above && _cur >= *blink_above;
}

bool Gauge::_at_rest() const
{
    if (_unavailable)
        return true;
    return !(std::abs(_target - _cur) > REST_EPS) && !_blinking() && _blink_on;
}

void Gauge::_wake()
{
    if (!_timer->isActive() && !_at_rest())
        _timer->start();
}

void Gauge::_tick()
{
    if (_unavailable) {
        _timer->stop();
        return;
    }
    bool dirty = false;
    const double d = _target - _cur;
    if (std::abs(d) > REST_EPS) {
        _cur += EASE * d;
        dirty = true;
    }
    if (_blinking()) {
        _blink_frame = (_blink_frame + 1) % BLINK_CYCLE;
        const bool lit = _blink_frame < BLINK_LIT;
        if (lit != _blink_on) {
            _blink_on = lit;
            dirty = true;
        }
    } else if (!_blink_on) {
        _blink_on = true;
        _blink_frame = 0;
        dirty = true;
    }
    if (dirty && (!_painted || !(*_painted == _visual_state())))
        update();
    if (_at_rest())
        _timer->stop();
}

namespace {

double ratio_of(double cur, double lo, double hi)
{
    double span = hi - lo;
    if (span == 0)
        span = 1.0;
    double ratio = (cur - lo) / span;
    if (!(ratio >= 0))
        ratio = 0;
    return std::min(ratio, 1.0);
}

}  // namespace

Gauge::VisualState Gauge::_visual_state() const
{
    VisualState v;
    const double ratio = ratio_of(_cur, lo, hi);
    v.colour = gauge::color_at(_gradient_stops, ratio).rgba();
    if (ratio > 0.01 && _blink_on)
        v.span16 = sixteenths(-ratio * SPAN_ANGLE);
    if (std::isfinite(_cur))
        v.number = numtext::fixed(_cur, std::max(0, decimals));
    return v;
}

void Gauge::paint_static(QPainter& p, const LayerKey& key) const
{
    const Geometry g = geometry_for(key.size);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(arc_pen(QColor::fromRgba(key.track), TRACK_W));
    p.setBrush(Qt::NoBrush);
    p.drawArc(g.arc, sixteenths(START_ANGLE), sixteenths(-SPAN_ANGLE));
    draw_ticks(p, g, QColor::fromRgba(key.tick));
    if (g.ir > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(key.inner));
        p.drawEllipse(QPointF(g.cx, g.cy), g.ir, g.ir);
    }
    const QColor text_ink = QColor::fromRgba(key.title_ink);
    if (key.unavailable) {
        p.setFont(number_font(g.ir));
        p.setPen(text_ink);
        p.drawText(g.number, Qt::AlignCenter, QStringLiteral("—"));
    }
    p.setFont(title_font(g.ir));
    p.setPen(text_ink);
    p.drawText(g.title, Qt::AlignCenter, key.title.toUpper());
}

void Gauge::paintEvent(QPaintEvent*)
{
    const Geometry g = geometry_for(size());
    if (!g.drawable)
        return;

    // Colours are read from the store at every paint, so a change shows at
    // the next repaint; the cached layer is redrawn only when they differ.
    LayerKey key;
    key.size = size();
    key.dpr = devicePixelRatioF();
    key.unavailable = _unavailable;
    key.tick = config_colour(_config, "tick_color").rgba();
    key.inner = config_colour(_config, "inner_color").rgba();
    key.title = title;
    if (_unavailable) {
        key.track = QColor(0x2e, 0x2a, 0x48).rgba();
        key.title_ink = QColor(0x3a, 0x35, 0x55).rgba();
    } else {
        key.track = config_colour(_config, "track_color").rgba();
        key.title_ink = gauge::color_from_text(QStringLiteral("#ffffff")).rgba();
    }
    if (_layer.isNull() || !(key == _layer_key)) {
        _layer = QPixmap((QSizeF(key.size) * key.dpr).toSize());
        _layer.setDevicePixelRatio(key.dpr);
        _layer.fill(Qt::transparent);
        QPainter lp(&_layer);
        paint_static(lp, key);
        lp.end();
        _layer_key = key;
    }

    QPainter p(this);
    p.drawPixmap(0, 0, _layer);
    _wake();  // code that changed public fields and called update() restarts the animation here
    if (_unavailable) {
        _painted.reset();
        return;
    }

    p.setRenderHint(QPainter::Antialiasing);
    const VisualState state = _visual_state();
    _painted = state;
    const QColor colour = QColor::fromRgba(state.colour);

    if (state.span16 != 0) {
        const int start = sixteenths(START_ANGLE);
        const int span16 = state.span16;
        QColor glow = colour;
        glow.setAlpha(40);
        p.setBrush(Qt::NoBrush);
        p.setPen(arc_pen(glow, GLOW_W));
        p.drawArc(g.arc, start, span16);
        p.setPen(arc_pen(colour, ARC_W));
        p.drawArc(g.arc, start, span16);
    }

    if (!state.number.isEmpty()) {
        p.setFont(number_font(g.ir));
        p.setPen(gauge::color_from_text(QStringLiteral("#eeeeff")));
        p.drawText(g.number, Qt::AlignCenter, state.number);
    }

    QColor unit_ink = colour;
    unit_ink.setAlpha(220);
    p.setFont(unit_font(g.ir));
    p.setPen(unit_ink);
    p.drawText(g.unit, Qt::AlignCenter, unit);
}
