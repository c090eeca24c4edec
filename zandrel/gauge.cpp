#include "zandrel/gauge.h"

#include "zandrel/animclock.h"
#include "zandrel/config.h"
#include "zandrel/numtext.h"

#include <QFont>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPaintEvent>

#include <algorithm>
#include <climits>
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
    return _clock && _clock->has(this) && _clock->running();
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
    if (_at_rest())
        return;
    AnimationClock* clock = AnimationClock::of(this);
    if (_clock != clock) {
        if (_clock)
            _clock->leave(this);
        _clock = clock;
    }
    if (!clock->has(this))
        clock->join(this, [this] {
            _tick();
            return !_at_rest();
        });
}

void Gauge::_sleep()
{
    if (_clock)
        _clock->leave(this);
}

bool Gauge::event(QEvent* e)
{
    const bool handled = QWidget::event(e);
    // A gauge moved into another window follows that window's clock.
    if (e->type() == QEvent::ParentChange && _clock && _clock->has(this)) {
        _sleep();
        _clock = nullptr;
        _wake();
    }
    return handled;
}

void Gauge::_tick()
{
    if (_unavailable) {
        _sleep();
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
    if (dirty) {
        if (!_have_layers) {
            update();
        } else {
            // Only what differs from the composed frame is repainted; a step
            // that moves the arc by less than Qt's angle unit and leaves the
            // number alone repaints nothing.
            const VisualState next = _visual_state();
            if (!(next == _framed))
                update(_logical(_changed_rects(_framed, next)));
        }
    }
    if (_at_rest())
        _sleep();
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

// Rows of device pixels grouped into one repaint rect along the arc.
constexpr int BAND = 16;

}  // namespace

Gauge::VisualState Gauge::_visual_state() const
{
    VisualState v;
    if (_unavailable)
        return v;
    const double ratio = ratio_of(_cur, lo, hi);
    v.colour = gauge::color_at(_gradient_stops, ratio).rgba();
    if (ratio > 0.01 && _blink_on)
        v.span16 = sixteenths(-ratio * SPAN_ANGLE);
    if (std::isfinite(_cur))
        v.number = numtext::fixed(_cur, std::max(0, decimals));
    v.unit = unit;
    return v;
}

Gauge::LayerKey Gauge::_layer_key() const
{
    // Colours are read from the store at every paint, so a change shows at
    // the next repaint; the layers are redrawn only when they differ.
    LayerKey key;
    key.size = size();
    key.dpr = devicePixelRatioF();
    key.dpi_x = logicalDpiX();
    key.dpi_y = logicalDpiY();
    key.unavailable = _unavailable;
    key.tick = config_colour(_config, "tick_color").rgba();
    key.inner = config_colour(_config, "inner_color").rgba();
    key.title = title;
    if (_unavailable) {
        key.track = QColor(0x2e, 0x2a, 0x48).rgba();
        key.title_ink = QColor(0x3a, 0x35, 0x55).rgba();
        key.number_ink = key.title_ink;
    } else {
        key.track = config_colour(_config, "track_color").rgba();
        key.title_ink = gauge::color_from_text(QStringLiteral("#ffffff")).rgba();
        key.number_ink = gauge::color_from_text(QStringLiteral("#eeeeff")).rgba();
    }
    return key;
}

namespace {

QImage layer_image(QSize device, qreal dpr, int dpi_x, int dpi_y)
{
    QImage img(device, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // Text sizes in points follow the widget's resolution, not the image's.
    img.setDotsPerMeterX(qRound(dpi_x / 0.0254));
    img.setDotsPerMeterY(qRound(dpi_y / 0.0254));
    img.setDevicePixelRatio(dpr);
    return img;
}

}  // namespace

void Gauge::_build_layers(const LayerKey& key)
{
    const Geometry g = geometry_for(key.size);
    const QSize device = (QSizeF(key.size) * key.dpr).toSize();
    _below = layer_image(device, key.dpr, key.dpi_x, key.dpi_y);
    _disc.img = layer_image(device, key.dpr, key.dpi_x, key.dpi_y);
    _top.img = layer_image(device, key.dpr, key.dpi_x, key.dpi_y);
    {
        QPainter p(&_below);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(arc_pen(QColor::fromRgba(key.track), TRACK_W));
        p.setBrush(Qt::NoBrush);
        p.drawArc(g.arc, sixteenths(START_ANGLE), sixteenths(-SPAN_ANGLE));
        draw_ticks(p, g, QColor::fromRgba(key.tick));
    }
    {
        QPainter p(&_disc.img);
        p.setRenderHint(QPainter::Antialiasing);
        if (g.ir > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(key.inner));
            p.drawEllipse(QPointF(g.cx, g.cy), g.ir, g.ir);
        }
        if (key.unavailable) {
            p.setFont(number_font(g.ir));
            p.setPen(QColor::fromRgba(key.number_ink));
            p.drawText(g.number, Qt::AlignCenter, QStringLiteral("—"));
        }
    }
    {
        QPainter p(&_top.img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(title_font(g.ir));
        p.setPen(QColor::fromRgba(key.title_ink));
        p.drawText(g.title, Qt::AlignCenter, key.title.toUpper());
    }
    for (QImage* img : {&_below, &_disc.img, &_top.img})
        img->setDevicePixelRatio(1);  // composed by device pixel from here on
    _disc.scan();
    _top.scan();
    _ring = paintcache::ring(key.size, key.dpr, QPointF(g.cx, g.cy), g.r, GLOW_W, ARC_W, START_ANGLE);
    _numbers.clear();
    _units.clear();
    _frame = layer_image(device, key.dpr, key.dpi_x, key.dpi_y);
    _key = key;
    _have_layers = true;
}

const paintcache::PlacedText& Gauge::_number_text(const QString& text)
{
    auto it = _numbers.find(text);
    if (it != _numbers.end())
        return *it;
    if (_numbers.size() > 512)  // a wide range with decimals: start again
        _numbers.clear();
    const Geometry g = geometry_for(_key.size);
    return *_numbers.insert(text, paintcache::place_text(number_font(g.ir), g.number, Qt::AlignCenter, text,
                                                         _key.dpi_x, _key.dpi_y, _key.dpr));
}

const paintcache::PlacedText& Gauge::_unit_text(const QString& text)
{
    auto it = _units.find(text);
    if (it != _units.end())
        return *it;
    const Geometry g = geometry_for(_key.size);
    return *_units.insert(
        text, paintcache::place_text(unit_font(g.ir), g.unit, Qt::AlignCenter, text, _key.dpi_x, _key.dpi_y, _key.dpr));
}

std::vector<QRect> Gauge::_ring_rects(double t_lo, double t_hi) const
{
    // Per band of rows, one rect for the pixels left of the centre and one
    // for those right of it.
    std::vector<QRect> out;
    if (!_ring)
        return out;
    const auto& ring = *_ring;
    const double cx = ring.centre.x();
    int band = -1;
    int x0[2] = {INT_MAX, INT_MAX}, x1[2] = {INT_MIN, INT_MIN}, y0[2] = {0, 0}, y1[2] = {0, 0};
    auto flush = [&] {
        for (int s = 0; s < 2; ++s) {
            if (x1[s] >= x0[s])
                out.push_back(QRect(QPoint(x0[s], y0[s]), QPoint(x1[s], y1[s])));
            x0[s] = INT_MAX;
            x1[s] = INT_MIN;
        }
    };
    for (const auto& span : ring.spans) {
        if (span.t_max < t_lo || span.t_min > t_hi)
            continue;
        if (span.y / BAND != band) {
            flush();
            band = span.y / BAND;
        }
        int a = INT_MAX, b = INT_MIN;
        if (span.t_min >= t_lo && span.t_max <= t_hi) {
            a = span.x0;
            b = span.x0 + span.count - 1;
        } else {
            for (int i = 0; i < span.count; ++i) {
                const float t = ring.t[size_t(span.first + i)];
                if (t >= t_lo && t <= t_hi) {
                    a = std::min(a, span.x0 + i);
                    b = std::max(b, span.x0 + i);
                }
            }
        }
        if (b < a)
            continue;
        const int s = (a + b) / 2.0 < cx ? 0 : 1;
        if (x1[s] < x0[s]) {
            y0[s] = span.y;
        }
        x0[s] = std::min(x0[s], a);
        x1[s] = std::max(x1[s], b);
        y1[s] = span.y;
    }
    flush();
    return out;
}

std::vector<QRect> Gauge::_changed_rects(const VisualState& from, const VisualState& to)
{
    std::vector<QRect> rects;
    const bool was = from.span16 != 0, is = to.span16 != 0;
    if ((was || is) && _ring) {
        const double s_from = std::abs(from.span16) / 16.0, s_to = std::abs(to.span16) / 16.0;
        // The round caps reach past the arc's ends by the glow's half width.
        const double cap_px = (GLOW_W / 2 + 2) * _key.dpr;
        const double cap = cap_px >= _ring->radius * 0.7 ? 360.0
                                                         : std::asin(cap_px / _ring->radius) * 180.0 / std::numbers::pi;
        if (from.colour != to.colour || was != is) {
            rects = _ring_rects(-cap, std::max(was ? s_from : 0.0, is ? s_to : 0.0) + cap);
        } else if (s_from != s_to) {
            rects = _ring_rects(std::min(s_from, s_to) - cap, std::max(s_from, s_to) + cap);
        }
    }
    if (from.number != to.number) {
        QRect r = paintcache::glyph_bounds(_number_text(from.number), _key.dpr);
        r |= paintcache::glyph_bounds(_number_text(to.number), _key.dpr);
        if (!r.isEmpty())
            rects.push_back(r);
    }
    if (from.unit != to.unit || from.colour != to.colour) {
        QRect r = paintcache::glyph_bounds(_unit_text(from.unit), _key.dpr);
        r |= paintcache::glyph_bounds(_unit_text(to.unit), _key.dpr);
        if (!r.isEmpty())
            rects.push_back(r);
    }
    return rects;
}

QRegion Gauge::_logical(const std::vector<QRect>& device_rects) const
{
    QRegion region;
    const qreal dpr = _key.dpr > 0 ? _key.dpr : 1;
    for (const QRect& r : device_rects) {
        const QRectF l(QPointF(r.left() / dpr, r.top() / dpr), QSizeF(r.width() / dpr, r.height() / dpr));
        region += l.toAlignedRect();
    }
    return region;
}

void Gauge::_compose_ring(const QRect& clip)
{
    const auto& ring = *_ring;
    const double s = std::abs(_framed.span16) / 16.0;
    const qreal dpr = _key.dpr;
    const QColor colour = QColor::fromRgba(_framed.colour);
    QColor glow_colour = colour;
    glow_colour.setAlpha(40);
    const quint32 glow = qPremultiply(glow_colour.rgba());
    const quint32 arc = qPremultiply(colour.rgba());
    const double cx = ring.centre.x(), cy = ring.centre.y(), r = ring.radius;
    auto end_point = [&](double deg) {
        const double a = deg * std::numbers::pi / 180.0;
        return QPointF(cx + r * std::cos(a), cy - r * std::sin(a));
    };
    const QPointF caps[2] = {end_point(START_ANGLE), end_point(START_ANGLE - s)};
    const double glow_r = GLOW_W / 2 * dpr, arc_r = ARC_W / 2 * dpr;
    // Pixels within these boxes may be touched by a round cap.
    QRect cap_box[2];
    for (int c = 0; c < 2; ++c)
        cap_box[c] = QRectF(caps[c] - QPointF(glow_r + 2, glow_r + 2), QSizeF(2 * glow_r + 4, 2 * glow_r + 4))
                         .toAlignedRect();
    uchar* bits = _frame.bits();
    const qsizetype bpl = _frame.bytesPerLine();
    const float s_max = float(s);
    for (const auto& span : ring.spans) {
        if (span.y < clip.top() || span.y > clip.bottom())
            continue;
        const int a = std::max(span.x0, clip.left()), b = std::min(span.x0 + span.count - 1, clip.right());
        if (b < a)
            continue;
        auto* d = reinterpret_cast<quint32*>(bits + span.y * bpl);
        const bool cap_row[2] = {span.y >= cap_box[0].top() && span.y <= cap_box[0].bottom(),
                                 span.y >= cap_box[1].top() && span.y <= cap_box[1].bottom()};
        const float* t = ring.t.data() + span.first - span.x0;
        const quint8* outer = ring.outer.data() + span.first - span.x0;
        const quint8* inner = ring.inner.data() + span.first - span.x0;
        // Pixels away from the caps in one vectorised run; those a cap may
        // touch one by one.
        int x = a;
        while (x <= b) {
            int next = b + 1;
            bool in_cap = false;
            for (int c = 0; c < 2; ++c) {
                if (!cap_row[c])
                    continue;
                if (x >= cap_box[c].left() && x <= cap_box[c].right()) {
                    in_cap = true;
                    next = std::min(next, std::min(b, cap_box[c].right()) + 1);
                } else if (cap_box[c].left() > x) {
                    next = std::min(next, cap_box[c].left());
                }
            }
            if (!in_cap) {
                paintcache::arc_run(d + x, t + x, outer + x, inner + x, next - x, s_max, glow, arc);
                x = next;
                continue;
            }
            for (; x < next; ++x) {
                const bool inside = t[x] >= 0 && t[x] <= s_max;
                quint32 cg = inside ? outer[x] : 0;
                quint32 ca = inside ? inner[x] : 0;
                for (int c = 0; c < 2; ++c) {
                    // Round caps: discs of the strokes' half widths at both ends.
                    if (!cap_row[c] || x < cap_box[c].left() || x > cap_box[c].right() || (cg == 255 && ca == 255))
                        continue;
                    const QPointF& p = caps[c];
                    cg = std::max(cg, quint32(std::lround(255 * paintcache::disc_coverage(x, span.y, p.x(), p.y(), glow_r))));
                    ca = std::max(ca, quint32(std::lround(255 * paintcache::disc_coverage(x, span.y, p.x(), p.y(), arc_r))));
                }
                if (!cg && !ca)
                    continue;
                quint32 px = d[x];
                if (cg)
                    px = paintcache::src_over(px, paintcache::byte_mul(glow, cg));
                if (ca)
                    px = paintcache::src_over(px, paintcache::byte_mul(arc, ca));
                d[x] = px;
            }
        }
    }
}

void Gauge::_compose(const QRect& r0)
{
    const QRect r = r0 & _frame.rect();
    if (r.isEmpty())
        return;
    paintcache::copy_rect(_frame, _below, r);
    if (!_key.unavailable && _framed.span16 != 0 && _ring)
        _compose_ring(r);
    paintcache::blend_layer(_frame, _disc, r);
    if (!_key.unavailable) {
        const auto& number = _number_text(_framed.number);
        if (r.intersects(paintcache::glyph_bounds(number, _key.dpr)))
            paintcache::draw_glyphs(_frame, number, _key.number_ink, _key.dpr, r);
        const auto& unit_text = _unit_text(_framed.unit);
        if (r.intersects(paintcache::glyph_bounds(unit_text, _key.dpr))) {
            // The unit's colour follows the arc's: drawn by Qt from its own
            // glyph cache, from the laid-out runs.
            QColor ink = QColor::fromRgba(_framed.colour);
            ink.setAlpha(220);
            QPainter p(&_frame);
            p.setRenderHint(QPainter::Antialiasing);
            const qreal dpr = _key.dpr;
            p.setClipRect(QRectF(r.left() / dpr, r.top() / dpr, r.width() / dpr, r.height() / dpr));
            p.setPen(ink);
            for (const QGlyphRun& run : unit_text.runs)
                p.drawGlyphRun(QPointF(0, 0), run);
        }
    }
    paintcache::blend_layer(_frame, _top, r);
}

void Gauge::paintEvent(QPaintEvent* event)
{
    if (!geometry_for(size()).drawable) {
        _have_layers = false;
        return;
    }
    // The pixel ratio of what is painted on: the window's backing store, or
    // the image that render() paints into.
    QPainter p(this);
    const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    LayerKey key = _layer_key();
    if (target)
        key.dpr = target->devicePixelRatioF();
    const VisualState state = _visual_state();
    QRegion repaint_later;
    if (!_have_layers || !(key == _key)) {
        _build_layers(key);
        _framed = state;
        _compose(_frame.rect());
        if (!event->region().contains(rect()))
            repaint_later = QRegion(rect());
    } else if (!(state == _framed)) {
        const std::vector<QRect> rects = _changed_rects(_framed, state);
        _framed = state;
        for (const QRect& r : rects)
            _compose(r);
        repaint_later = _logical(rects) - event->region();
    }

    // One blit per rect of the region, each with that rect as the clip: with
    // the region itself as the clip Qt's raster engine blends span by span
    // and hands larger blits to its thread pool.
    const qreal dpr = _key.dpr;
    for (const QRect& r : event->region()) {
        const QRect d = QRectF(r.left() * dpr, r.top() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
        p.setClipRect(r);
        p.drawImage(QRectF(r), _frame, QRectF(d));
    }
    p.end();
    if (!repaint_later.isEmpty())
        update(repaint_later);
    _wake();  // code that changed public fields and called update() restarts the animation here
}
