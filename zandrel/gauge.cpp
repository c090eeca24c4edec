#include "zandrel/gauge.h"

#include "zandrel/animclock.h"
#include "zandrel/config.h"
#include "zandrel/numtext.h"
#include "zandrel/reading.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPaintEvent>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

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
    const double diameter = std::min(size.width(), size.height()) - 2 * Gauge::PAD;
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

// The smallest size a title shrinks to where its design size runs over the
// track.
constexpr double TITLE_MIN_PT = 6;

// Whether upper-cased `text` in `font`, centred where the title is drawn,
// lies inside the arcs' band (the glow's inner edge, which the arcs' layer covers) with
// a pixel or two to spare on both sides.
bool title_fits(const Geometry& g, const QFont& font, const QString& text)
{
    // An upper-cased title's ink ends at its baseline (the line box is
    // centred in the title's rectangle).
    const QFontMetricsF fm(font);
    const double lowest = g.title.center().y() + (fm.ascent() - fm.descent()) / 2 + 1 - g.cy;
    const double inner = g.r - Gauge::GLOW_W / 2 - 2;
    return lowest < inner && fm.horizontalAdvance(text) / 2 <= std::sqrt(inner * inner - lowest * lowest);
}

// The title's font: its design size where that fits inside the track, else
// tighter letters and then smaller sizes down to TITLE_MIN_PT.
QFont fitted_title_font(const Geometry& g, const QString& text)
{
    QFont f = title_font(g.ir);
    if (title_fits(g, f, text))
        return f;
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    for (double pt = f.pointSizeF(); pt > TITLE_MIN_PT && !title_fits(g, f, text);) {
        pt = std::max(TITLE_MIN_PT, pt - 0.5);
        f.setPointSizeF(pt);
    }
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

bool is_colour_key(const QString& key)
{
    return key == QLatin1String("track_color") || key == QLatin1String("tick_color") ||
           key == QLatin1String("inner_color");
}

// The largest difference of two colours in one 8-bit channel.
int channel_distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

}  // namespace

int Gauge::smallest_legible_side(const QString& title)
{
    const QString text = title.toUpper();
    // The first side from which the title's line box, in the font it is
    // drawn in there, lies inside the arcs' band on both sides.
    for (int side = int(2 * PAD) + 1;; ++side) {
        const Geometry g = geometry_for(QSize(side, side));
        if (g.drawable && g.ir > 0 && title_fits(g, fitted_title_font(g, text), text))
            return side;
        if (side > 4096)
            return side;  // a title no gauge can hold: the largest side tried
    }
}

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
    // The colours are made from the store's texts at the first paint and
    // again after a change of one of them, not at every paint.
    connect(&_config, &Config::changed, this, [this](const QString& key) {
        if (is_colour_key(key))
            _inks.valid = false;
    });
    setAttribute(Qt::WA_OpaquePaintEvent, !isWindow());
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
    _catch_up();
    if (_convert)
        v = _convert(v);
    if (!std::isfinite(v))
        return;  // a broken reading keeps the last target
    _target = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
    _wake();
}

void Gauge::show_reading(double v)
{
    const bool missing = !reading::available(v);
    if (missing != _unavailable)
        set_unavailable(missing);
    if (!missing)
        set_value(v);
}

void Gauge::set_unavailable(bool flag)
{
    _catch_up();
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
    return _cur == _target && !_blinking() && _blink_on;
}

void Gauge::_wake()
{
    if (_at_rest())
        return;
    if (_clock && _clock->parent() == window() && _clock->has(this))
        return;  // stepped already (a paint of a moving gauge asks again)
    AnimationClock* clock = AnimationClock::of(this);
    if (_clock != clock) {
        if (_clock)
            _clock->leave(this);
        _clock = clock;
    }
    if (!clock->has(this))
        clock->join(
            this,
            [this] {
                _tick();
                return !_at_rest();
            },
            [this] { return _silent_ticks(AnimationClock::MAX_SLEEP); },
            [this] {
                // A tick that shows nothing new: the glide and the blink move on.
                Motion m{_cur, _blink_on, _blink_frame};
                _advance(m);
                _cur = m.cur;
                _blink_on = m.lit;
                _blink_frame = m.blink_frame;
                return !_at_rest();
            });
}

void Gauge::_catch_up()
{
    if (_clock)
        _clock->catch_up();
}

int Gauge::_silent_ticks(int most) const
{
    // A hidden gauge or one without layers repaints whole at its next paint.
    if (_unavailable || !_have_layers || !isVisible())
        return 0;
    // The next ticks as _tick takes them, each against what was last asked
    // for, as _post_wanted_state compares them.
    Motion m{_cur, _blink_on, _blink_frame};
    for (int n = 0; n < most; ++n) {
        if (_advance(m) && !(_wanted_state_at(m.cur, m.lit, _ahead) == _posted))
            return n;
        if (m.cur == _target && m.lit && !(blink_above && m.cur >= *blink_above))
            return most;  // at rest after silent ticks: nothing more to show
    }
    return most;
}

bool Gauge::_advance(Motion& m) const
{
    bool dirty = false;
    const double d = _target - m.cur;
    if (std::abs(d) > REST_EPS) {
        m.cur += EASE * d;
        dirty = true;
    } else if (d != 0) {
        m.cur = _target;  // the last step lands on the value
        dirty = true;
    }
    if (blink_above && m.cur >= *blink_above) {
        m.blink_frame = (m.blink_frame + 1) % BLINK_CYCLE;
        const bool lit = m.blink_frame < BLINK_LIT;
        if (lit != m.lit) {
            m.lit = lit;
            dirty = true;
        }
    } else if (!m.lit) {
        m.lit = true;
        m.blink_frame = 0;
        dirty = true;
    }
    return dirty;
}

void Gauge::_sleep()
{
    if (_clock)
        _clock->leave(this);
}

bool Gauge::event(QEvent* e)
{
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::ParentChange) {
        // Inside another widget the gauge paints its parent's look itself.
        setAttribute(Qt::WA_OpaquePaintEvent, !isWindow());
        update();
        // A gauge moved into another window follows that window's clock.
        if (_clock && _clock->has(this)) {
            _sleep();
            _clock = nullptr;
            _wake();
        }
        _watch_ancestors();
    } else if (e->type() == QEvent::Move && testAttribute(Qt::WA_OpaquePaintEvent)) {
        // Qt may move an opaque widget's pixels instead of repainting it;
        // what lies behind it is somewhere else now.
        update();
    }
    return handled;
}

namespace {
// Set while a gauge renders its ancestors into its background: their paint
// events then are the gauge's own doing.
int rendering_behind = 0;
}  // namespace

bool Gauge::eventFilter(QObject* watched, QEvent* e)
{
    // Qt leaves an opaque child out when its parent repaints, so a parent
    // whose look changed does not repaint the gauge unless it asks to. A
    // paint of an ancestor whose region reaches all round the gauge is taken
    // as such a change: the gauge repaints whole and looks behind it again.
    if (e->type() == QEvent::Paint && !rendering_behind && testAttribute(Qt::WA_OpaquePaintEvent)) {
        auto* ancestor = static_cast<QWidget*>(watched);
        if (ancestor->isAncestorOf(this)) {
            const QRect mine(mapTo(ancestor, QPoint(0, 0)), size());
            if (static_cast<QPaintEvent*>(e)->region().boundingRect().contains(mine))
                update();
        }
    }
    return QWidget::eventFilter(watched, e);
}

void Gauge::_watch_ancestors()
{
    std::vector<QPointer<QWidget>> now;
    for (QWidget* w = isWindow() ? nullptr : parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        now.push_back(w);
    if (now == _watched)
        return;
    for (const QPointer<QWidget>& w : _watched)
        if (w)
            w->removeEventFilter(this);
    for (const QPointer<QWidget>& w : now)
        w->installEventFilter(this);
    _watched = std::move(now);
}

void Gauge::_tick()
{
    if (_unavailable) {
        _sleep();
        return;
    }
    Motion m{_cur, _blink_on, _blink_frame};
    const bool dirty = _advance(m);
    _cur = m.cur;
    _blink_on = m.lit;
    _blink_frame = m.blink_frame;
    if (dirty)
        _post_wanted_state();
    if (_at_rest())
        _sleep();
}

void Gauge::_post_wanted_state()
{
    if (!_have_layers) {
        update();
        return;
    }
    // Only what differs from the composed frame is repainted; a step that
    // moves the arc by less than Qt's angle unit, leaves the number alone
    // and keeps the colour within the slack repaints nothing.
    const VisualState next = _wanted_state();
    if (next == _posted)
        return;
    const Changed rects = _changed_rects(_posted, next);
    const QRegion changed = _logical(rects);
    _posted = next;
    _frame_valid = false;
    if (isVisible()) {  // a hidden gauge is painted whole when shown
        _asked += changed;
        _asked_ring.add(rects.ring_range);
        for (const QRect& r : rects.glyphs)
            _asked_text |= r;
    }
    update(changed);
}

void Gauge::settle()
{
    if (_unavailable || _cur == _target)
        return;
    _catch_up();
    _cur = _target;
    _post_wanted_state();
    if (_at_rest())
        _sleep();
    else
        _wake();  // still blinking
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
}  // namespace

Gauge::VisualState Gauge::_visual_state() const
{
    return _visual_state_at(_cur, _blink_on, _memo);
}

Gauge::VisualState Gauge::_visual_state_at(double cur, bool lit, Memo& m) const
{
    VisualState v;
    if (_unavailable)
        return v;
    const double ratio = ratio_of(cur, lo, hi);
    // A step and the paint after it ask for the same value: the colour and
    // the text are worked out once.
    if (!(m.valid && m.ratio == ratio && m.cur == cur && m.decimals == decimals && m.stops == _gradient_stops)) {
        m.colour = gauge::color_at(_gradient_stops, ratio).rgba();
        // The shown value, rounded: it lands on the value, so a gauge at
        // rest shows the value itself. A glide reads the same number for
        // many frames: it is written out again only outside the values
        // that round to it.
        const int places = std::max(0, decimals);
        if (!(m.valid && m.decimals == decimals && cur > m.number_lo && cur < m.number_hi)) {
            m.number = std::isfinite(cur) ? numtext::fixed(cur, places) : QString();
            m.number_lo = 1;
            m.number_hi = 0;
            double shown = 0;
            const QByteArray text = m.number.toLatin1();
            const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), shown);
            const double half = 0.5 / std::pow(10.0, places);
            if (error == std::errc() && end == text.constData() + text.size() && std::abs(shown) > half) {
                // Every value nearer the number than half its last place
                // rounds to it; a margin keeps clear of the ties.
                const double margin = 1e-9 * std::max(1.0, std::abs(shown));
                m.number_lo = shown - half + margin;
                m.number_hi = shown + half - margin;
            }
        }
        m.ratio = ratio;
        m.cur = cur;
        m.decimals = decimals;
        m.stops = _gradient_stops;
        m.valid = true;
    }
    v.colour = m.colour;
    if (ratio > 0.01 && lit)
        v.span16 = sixteenths(-ratio * SPAN_ANGLE);
    v.number = m.number;
    v.unit = unit;
    return v;
}

Gauge::VisualState Gauge::_wanted_state() const
{
    return _wanted_state_at(_cur, _blink_on, _memo);
}

Gauge::VisualState Gauge::_wanted_state_at(double cur, bool lit, Memo& memo) const
{
    VisualState v = _visual_state_at(cur, lit, memo);
    const bool gliding = !_unavailable && std::abs(_target - cur) > REST_EPS;
    if (gliding && v.span16 != 0 && _posted.span16 != 0 && v.colour != _posted.colour &&
        channel_distance(v.colour, _posted.colour) <= COLOUR_SLACK)
        v.colour = _posted.colour;
    return v;
}

const Gauge::Inks& Gauge::_inks_now() const
{
    // The value ink is a global an edition sets with its theme: compare it
    // (a short text) instead of listening for it.
    if (_inks.valid && _inks.value_ink == gauge::VALUE_INK)
        return _inks;
    _inks.value_ink = gauge::VALUE_INK;
    _inks.track = config_colour(_config, "track_color").rgba();
    _inks.tick = config_colour(_config, "tick_color").rgba();
    _inks.inner = config_colour(_config, "inner_color").rgba();
    _inks.title = gauge::color_from_text(QStringLiteral("#ffffff")).rgba();
    _inks.number = gauge::color_from_text(QStringLiteral("#eeeeff")).rgba();
    _inks.valid = true;
    return _inks;
}

Gauge::LayerKey Gauge::_layer_key() const
{
    // The colours come from the store (made once per change of their texts),
    // so a change shows at the next repaint; the layers are redrawn only
    // when the key differs.
    const Inks& inks = _inks_now();
    LayerKey key;
    key.size = size();
    key.dpr = devicePixelRatioF();
    key.dpi_x = logicalDpiX();
    key.dpi_y = logicalDpiY();
    key.unavailable = _unavailable;
    key.tick = inks.tick;
    key.inner = inks.inner;
    key.title = title;
    if (_unavailable) {
        key.track = QColor(0x2e, 0x2a, 0x48).rgba();
        key.title_ink = QColor(0x3a, 0x35, 0x55).rgba();
        key.number_ink = key.title_ink;
    } else {
        key.track = inks.track;
        key.title_ink = inks.title;
        key.number_ink = inks.number;
    }
    key.opaque = testAttribute(Qt::WA_OpaquePaintEvent);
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

bool all_opaque(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y) {
        const auto* s = reinterpret_cast<const quint32*>(img.constScanLine(y));
        quint32 a = 0xff000000;
        for (int x = 0; x < img.width(); ++x)
            a &= s[x];
        if (a != 0xff000000)
            return false;
    }
    return true;
}

}  // namespace

QImage Gauge::_behind(const LayerKey& key)
{
    const QSize device = (QSizeF(key.size) * key.dpr).toSize();
    QImage img = layer_image(device, key.dpr, key.dpi_x, key.dpi_y);
    if (!key.opaque)
        return img;
    // Each ancestor from the window down paints its own part under the
    // gauge, as Qt would paint them under a transparent child; the window
    // with its background.
    std::vector<QWidget*> ancestors;
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        ancestors.push_back(w);
    ++rendering_behind;
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
        QWidget* a = *it;
        const QRect mine(mapTo(a, QPoint(0, 0)), size());
        const QRegion source = QRegion(mine) & a->rect();
        if (source.isEmpty())
            continue;
        a->render(&img, source.boundingRect().topLeft() - mine.topLeft(), source,
                  a->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    }
    --rendering_behind;
    return img;
}

void Gauge::_build_layers(const LayerKey& key, const QImage& behind)
{
    const Geometry g = geometry_for(key.size);
    const QSize device = (QSizeF(key.size) * key.dpr).toSize();
    _under = behind.size() == device ? behind : layer_image(device, key.dpr, key.dpi_x, key.dpi_y);
    _under.setDevicePixelRatio(key.dpr);
    {
        QPainter p(&_under);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(arc_pen(QColor::fromRgba(key.track), TRACK_W));
        p.setBrush(Qt::NoBrush);
        p.drawArc(g.arc, sixteenths(START_ANGLE), sixteenths(-SPAN_ANGLE));
        draw_ticks(p, g, QColor::fromRgba(key.tick));
        // The inner disc never reaches the arcs: it ends 8 px inside the
        // track, the glow 6.5 px inside it.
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
        QImage title_img = layer_image(device, key.dpr, key.dpi_x, key.dpi_y);
        QPainter p(&title_img);
        p.setRenderHint(QPainter::Antialiasing);
        const QString text = key.title.toUpper();
        p.setFont(fitted_title_font(g, text));
        p.setPen(QColor::fromRgba(key.title_ink));
        p.drawText(g.title, Qt::AlignCenter, text);
        p.end();
        title_img.setDevicePixelRatio(1);
        _top.set(title_img);
    }
    _under.setDevicePixelRatio(1);  // composed by device pixel from here on
    _under_opaque = all_opaque(_under);
    _ring = paintcache::ring(key.size, key.dpr, QPointF(g.cx, g.cy), g.r, GLOW_W, ARC_W, START_ANGLE, GLOW_ALPHA);
    _numbers.clear();
    _number_placer.emplace(number_font(g.ir), g.number, Qt::AlignCenter, key.dpi_x, key.dpi_y, key.dpr);
    _units.clear();
    _frame_valid = false;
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
    _frame_valid = false;  // holds pointers into the cache
    // Numbers are assembled from the glyphs of their digits, not laid out
    // one by one (a fan's speed in rpm shows hundreds of them).
    if (!_number_placer) {
        const Geometry g = geometry_for(_key.size);
        _number_placer.emplace(number_font(g.ir), g.number, Qt::AlignCenter, _key.dpi_x, _key.dpi_y, _key.dpr);
    }
    return *_numbers.insert(text, _number_placer->place(text));
}

const paintcache::PlacedText& Gauge::_unit_text(const QString& text)
{
    auto it = _units.find(text);
    if (it != _units.end())
        return *it;
    _frame_valid = false;  // holds pointers into the cache
    const Geometry g = geometry_for(_key.size);
    return *_units.insert(
        text, paintcache::place_text(unit_font(g.ir), g.unit, Qt::AlignCenter, text, _key.dpi_x, _key.dpi_y, _key.dpr));
}

Gauge::Changed Gauge::_changed_rects(const VisualState& from, const VisualState& to)
{
    Changed changed;
    const bool was = from.span16 != 0, is = to.span16 != 0;
    if ((was || is) && _ring) {
        const double s_from = std::abs(from.span16) / 16.0, s_to = std::abs(to.span16) / 16.0;
        // The round caps reach past the arc's ends by the glow's half width.
        const double cap_px = (GLOW_W / 2 + 2) * _key.dpr;
        const double cap = cap_px >= _ring->radius * 0.7 ? 360.0
                                                         : std::asin(cap_px / _ring->radius) * 180.0 / std::numbers::pi;
        double t_lo = 0, t_hi = -1;
        if (from.colour != to.colour || was != is) {
            t_lo = -cap;
            t_hi = std::max(was ? s_from : 0.0, is ? s_to : 0.0) + cap;
        } else if (s_from != s_to) {
            t_lo = std::min(s_from, s_to) - cap;
            t_hi = std::max(s_from, s_to) + cap;
        }
        if (t_lo <= t_hi) {
            changed.ring = _ring->rects(t_lo, t_hi);
            changed.ring_range = {float(t_lo), float(t_hi)};
        }
    }
    if (from.number != to.number) {
        // Only the glyphs that differ: 57 to 58 redraws the 8.
        const paintcache::PlacedText a = _number_text(from.number);
        const QRect r = paintcache::changed_glyph_bounds(a, _number_text(to.number), _key.dpr);
        if (!r.isEmpty())
            changed.glyphs.push_back(r);
    }
    if (from.unit != to.unit || from.colour != to.colour) {
        QRect r = paintcache::glyph_bounds(_unit_text(from.unit), _key.dpr);
        r |= paintcache::glyph_bounds(_unit_text(to.unit), _key.dpr);
        if (!r.isEmpty())
            changed.glyphs.push_back(r);
    }
    return changed;
}

QRegion Gauge::_logical(const Changed& changed) const
{
    QRegion region;
    const qreal dpr = _key.dpr > 0 ? _key.dpr : 1;
    if (dpr == 1) {
        region.setRects(changed.ring.data(), int(changed.ring.size()));
        for (const QRect& r : changed.glyphs)
            region += r;
        return region;
    }
    for (const auto* rects : {&changed.ring, &changed.glyphs}) {
        for (const QRect& r : *rects) {
            const QRectF l(QPointF(r.left() / dpr, r.top() / dpr), QSizeF(r.width() / dpr, r.height() / dpr));
            region += l.toAlignedRect();
        }
    }
    return region;
}

QRect Gauge::_device(const QRect& r) const
{
    const qreal dpr = _key.dpr;
    if (dpr == 1)
        return r;
    return QRectF(r.left() * dpr, r.top() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
}

Gauge::FrameParts Gauge::_frame_parts()
{
    FrameParts f;
    if (_key.unavailable)
        return f;
    f.arcs = _posted.span16 != 0 && _ring;
    const QColor colour = QColor::fromRgba(_posted.colour);
    if (f.arcs) {
        const paintcache::Ring& ring = *_ring;
        f.span = float(std::abs(_posted.span16) / 16.0);
        QColor glow_colour = colour;
        glow_colour.setAlpha(GLOW_ALPHA);
        f.glow = qPremultiply(glow_colour.rgba());
        f.arc = qPremultiply(colour.rgba());
        f.opaque_arc = colour.alpha() == 255;
        // Pixels a moving round cap may touch are worked out one by one from
        // the ring and the caps' discs; the others take the precomputed
        // weights with the start cap folded in, which hold once the arc is
        // longer than the start cap reaches and the end cap is clear of it.
        f.caps[0] = ring.point_at(f.span);
        f.caps[1] = ring.start;
        const bool start_exact = f.span < ring.lit_from || ring.cap_box(f.caps[0]).intersects(ring.start_box);
        f.exact_caps = start_exact ? 2 : 1;
    }
    f.number = &_number_text(_posted.number);
    f.number_box = paintcache::glyph_bounds(*f.number, _key.dpr);
    f.unit = &_unit_text(_posted.unit);
    f.unit_box = paintcache::glyph_bounds(*f.unit, _key.dpr);
    QColor ink = colour;  // the unit's colour follows the arc's
    ink.setAlpha(220);
    f.unit_ink = ink.rgba();
    return f;
}

const Gauge::FrameParts& Gauge::_parts()
{
    if (!_frame_valid) {
        _frame = _frame_parts();
        _frame_valid = true;
    }
    return _frame;
}

namespace {

// Pixels [from, to) of a row off the arc, all within the reach of one round
// cap whose discs nest (the narrow one's edge inside the wide one's
// whole), in an opaque arc colour over the layer below: its zones by the
// squared distance from the cap's centre. Everything is passed by value so
// that the loop keeps it in registers.
void cap_run(quint32* d, const quint32* u, int from, int to, double cx, double dy, const paintcache::DiscEdge wide,
             const paintcache::DiscEdge narrow, quint32 glow, quint32 arc)
{
    for (int x = from; x < to; ++x) {
        const double dx = x + 0.5 - cx;
        const double d2 = dx * dx + dy * dy;
        if (d2 >= wide.outside2) {
            d[x] = u[x];
        } else if (d2 <= narrow.inside2) {
            d[x] = arc;  // both strokes whole: the opaque arc
        } else if (d2 <= wide.inside2) {
            quint32 px = paintcache::src_over(u[x], glow);  // the whole glow
            if (const quint32 ca = narrow.coverage8(dx, dy, d2))
                px = paintcache::src_over(px, paintcache::byte_mul(arc, ca));
            d[x] = px;
        } else {
            const quint32 cg = wide.coverage8(dx, dy, d2);
            d[x] = cg ? paintcache::src_over(u[x], paintcache::byte_mul(glow, cg)) : u[x];
        }
    }
}

}  // namespace

void Gauge::_compose_ring(const paintcache::Canvas& to, int top, int bottom, const Intervals& columns,
                          const FrameParts& f, bool changed_only, AngleRange changed)
{
    const paintcache::Ring& ring = *_ring;
    const float s = f.span;
    const quint32 glow = f.glow, arc = f.arc;
    // Mixing by the ring's weights needs an opaque colour; otherwise both
    // strokes are blended pixel by pixel.
    const bool mix = f.opaque_arc;
    const quint8* weight = ring.weight.data();
    const QPointF* centres = f.caps;
    const int caps = f.exact_caps;
    const double reach = ring.wide_r + 0.75;  // a disc's pixels lie within this of its centre
    // Per cap, the rows that may lie within its reach (a row further off
    // has |y + 0.5 - cy| >= reach).
    int cap_rows[2][2];
    for (int c = 0; c < 2; ++c) {
        cap_rows[c][0] = int(std::floor(centres[c].y() - reach - 0.5)) - 1;
        cap_rows[c][1] = int(std::ceil(centres[c].y() + reach - 0.5)) + 1;
    }

    // State of the row being composed: the target row and the layer below.
    int y = 0;
    quint32* d = nullptr;
    const quint32* u = nullptr;
    int ex0[2], ex1[2];  // per cap, the pixels of the row within its disc's reach
    bool folded_row = false, plain_row = false, title_row = false;

    // Off the arc a pixel shows the layer below: already there unless only
    // the changed pixels are written.
    auto background = [&](int a, int n) {
        if (changed_only && n > 0)
            std::memcpy(d + a, u + a, size_t(n) * 4);
    };

    // Pixels [a, b) of the row off the arc but within a cap's reach, in an
    // opaque colour: the caps' discs over the layer below.
    const paintcache::DiscEdge wide_disc(ring.wide_r), narrow_disc(ring.narrow_r);
    double cap_dy[2] = {0, 0};  // per cap, the row's pixel centres from its centre
    // The narrow disc's edge lies wholly inside the wide one (cap_run).
    const bool nested = narrow_disc.outside2 <= wide_disc.inside2;
    // The pixel x of the row as the round caps cover it: discs of the
    // strokes' half widths at the arc's ends (the larger coverage where
    // both reach).
    auto cover_by_caps = [&](int x, quint32& cg, quint32& ca) {
        for (int c = 0; c < caps; ++c) {
            if (x < ex0[c] || x > ex1[c])
                continue;
            const double dx = x + 0.5 - centres[c].x(), dy = cap_dy[c];
            const double d2 = dx * dx + dy * dy;
            if (d2 >= wide_disc.outside2)
                continue;  // clear of both discs
            cg = std::max(cg, wide_disc.coverage8(dx, dy, d2));
            ca = std::max(ca, narrow_disc.coverage8(dx, dy, d2));
        }
    };
    // Both strokes at their coverage over the pixel below.
    auto strokes_over = [&](quint32 px, quint32 cg, quint32 ca) {
        if (cg)
            px = paintcache::src_over(px, paintcache::byte_mul(glow, cg));
        if (ca)
            px = paintcache::src_over(px, paintcache::byte_mul(arc, ca));
        return px;
    };
    auto cap_pixels = [&](int a, int b) {
        if (caps == 1 && nested) {
            // One disc: its zones by the squared distance from its centre.
            const double cx = centres[0].x(), dy = cap_dy[0];
            const int x_lo = std::max(a, ex0[0]), x_hi = std::min(b, ex1[0] + 1);
            if (x_lo >= x_hi) {
                if (b > a)
                    std::memcpy(d + a, u + a, size_t(b - a) * 4);
                return;
            }
            if (x_lo > a)
                std::memcpy(d + a, u + a, size_t(x_lo - a) * 4);
            cap_run(d, u, x_lo, x_hi, cx, dy, wide_disc, narrow_disc, glow, arc);
            if (b > x_hi)
                std::memcpy(d + x_hi, u + x_hi, size_t(b - x_hi) * 4);
            return;
        }
        for (int x = a; x < b; ++x) {
            quint32 cg = 0, ca = 0;
            cover_by_caps(x, cg, ca);
            d[x] = strokes_over(u[x], cg, ca);
        }
    };

    // Of `n` pixels of a span with the angles t, those on the arc: the
    // angle runs monotonically along a span, so they are one run
    // [on0, on1).
    auto on_arc = [s](const float* t, int n) -> std::pair<int, int> {
        int on0, on1;
        if (t[0] <= t[n - 1]) {
            on0 = int(std::partition_point(t, t + n, [](float v) { return v < 0; }) - t);
            on1 = int(std::partition_point(t + on0, t + n, [s](float v) { return v <= s; }) - t);
        } else {
            on0 = int(std::partition_point(t, t + n, [s](float v) { return v > s; }) - t);
            on1 = int(std::partition_point(t + on0, t + n, [](float v) { return v >= 0; }) - t);
        }
        return {on0, on1};
    };

    // Pixels a..b of a span: every one is written from the layer below.
    auto span_run = [&](const paintcache::Ring::Span& span, int a, int b) {
        const int index = span.first - span.x0;  // pixel x is at index x + index
        if (plain_row) {
            if (span.t_max < 0 || span.t_min > s) {  // wholly off the arc
                background(a, b - a + 1);
                return;
            }
            if (span.t_min >= 0 && span.t_max <= s) {  // wholly on it
                paintcache::lit_run_all(d + a, u + a, weight + (a + index), b - a + 1, arc);
                return;
            }
        }
        int x = a;
        while (x <= b) {
            int next = b + 1;
            bool exact = false;
            for (int c = 0; c < caps; ++c) {
                if (x >= ex0[c] && x <= ex1[c]) {
                    exact = true;
                    next = std::min(next, std::min(b, ex1[c]) + 1);
                } else if (ex0[c] > x) {
                    next = std::min(next, ex0[c]);
                }
            }
            const size_t j = size_t(x + index);
            const int n = next - x;
            if (!exact) {
                if (!mix) {
                    paintcache::arc_run(d + x, u + x, ring.t_lit.data() + j, ring.outer_lit.data() + j,
                                        ring.inner_lit.data() + j, n, s, glow, arc);
                } else if (folded_row) {
                    paintcache::lit_run(d + x, u + x, ring.t_lit.data() + j, weight + j, n, s, arc);
                } else {
                    const auto [on0, on1] = on_arc(ring.t.data() + j, n);
                    background(x, on0);
                    if (on1 > on0)
                        paintcache::lit_run_all(d + x + on0, u + x + on0, weight + j + size_t(on0), on1 - on0, arc);
                    background(x + on1, n - on1);
                }
                x = next;
                continue;
            }
            if (mix) {
                // On the arc the ring's band holds each cap's disc: those
                // pixels are one run, mixed like any other; off it the
                // caps' discs are worked out pixel by pixel.
                const auto [on0, on1] = on_arc(ring.t.data() + size_t(x + index), n);
                cap_pixels(x, x + on0);
                if (on1 > on0)
                    paintcache::lit_run_all(d + x + on0, u + x + on0, weight + (x + on0 + index), on1 - on0, arc);
                cap_pixels(x + on1, next);
                x = next;
                continue;
            }
            for (; x < next; ++x) {
                const size_t i = size_t(x + index);
                quint32 cg = 0, ca = 0;
                if (ring.t[i] >= 0 && ring.t[i] <= s) {
                    cg = ring.outer[i];
                    ca = ring.inner[i];
                } else {
                    cover_by_caps(x, cg, ca);
                }
                d[x] = strokes_over(u[x], cg, ca);
            }
        }
    };

    const int rows = int(ring.row_first.size()) - 1;
    const QRect& title_ink = _top.ink;
    const uchar* under_bits = _under.constBits();
    const qsizetype under_bpl = _under.bytesPerLine();
    for (y = std::max(top, ring.top); y <= std::min(bottom, ring.top + rows - 1); ++y) {
        d = to.row(y);
        u = reinterpret_cast<const quint32*>(under_bits + qsizetype(y) * under_bpl);
        for (int c = 0; c < 2; ++c) {
            ex0[c] = INT_MAX;
            ex1[c] = INT_MIN;
            if (c >= caps || y < cap_rows[c][0] || y > cap_rows[c][1])
                continue;  // clear of the cap by whole rows
            const double dy = y + 0.5 - centres[c].y();
            cap_dy[c] = dy;
            if (std::abs(dy) >= reach)
                continue;
            const double hw = std::sqrt(reach * reach - dy * dy);
            ex0[c] = int(std::floor(centres[c].x() - hw - 0.5));
            ex1[c] = int(std::ceil(centres[c].x() + hw - 0.5));
        }
        // Rows clear of the start cap and of the exact pixels take whole
        // spans in one run.
        folded_row = y >= ring.start_box.top() && y <= ring.start_box.bottom();
        plain_row = mix && !folded_row && ex1[0] < ex0[0] && ex1[1] < ex0[1];
        // The title lies above the arcs: over the pixels written here it is
        // blended again, the rest of the region keeps it.
        title_row = changed_only && y >= title_ink.top() && y <= title_ink.bottom();
        const int row = y - ring.top;
        for (int si = ring.row_first[size_t(row)]; si < ring.row_first[size_t(row) + 1]; ++si) {
            const paintcache::Ring::Span& span = ring.spans[size_t(si)];
            if (changed_only && (span.t_max < changed.lo || span.t_min > changed.hi))
                continue;  // no pixel of it changed
            for (const auto& [left, right] : columns) {
                int a = std::max(span.x0, left), b = std::min(span.x0 + span.count - 1, right);
                if (a > b)
                    continue;
                if (changed_only && (span.t_min < changed.lo || span.t_max > changed.hi)) {
                    // Only the pixels whose angle lies within what changed:
                    // the angle runs monotonically along the span.
                    const float* t = ring.t.data() + (span.first - span.x0);  // t[x]: pixel x
                    const auto first = [t](int from, int end, auto holds) {
                        return int(std::partition_point(t + from, t + end, [&](float v) { return !holds(v); }) - t);
                    };
                    const float t_lo = changed.lo, t_hi = changed.hi;
                    if (t[span.x0] <= t[span.x0 + span.count - 1]) {
                        a = first(a, b + 1, [t_lo](float v) { return v >= t_lo; });
                        b = first(a, b + 1, [t_hi](float v) { return v > t_hi; }) - 1;
                    } else {
                        a = first(a, b + 1, [t_hi](float v) { return v <= t_hi; });
                        b = first(a, b + 1, [t_lo](float v) { return v < t_lo; }) - 1;
                    }
                    if (a > b)
                        continue;
                }
                span_run(span, a, b);
                if (title_row)
                    paintcache::blend_layer(to, _top, QRect(a, y, b - a + 1, 1));
            }
        }
    }
}

void Gauge::_compose(const paintcache::Canvas& to, int top, int bottom, const Intervals& columns0,
                     const FrameParts& f, bool changed_only, AngleRange changed, const QRect& asked_text)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, _under.height() - 1);
    Intervals columns;
    for (const auto& [left, right] : columns0)
        if (std::max(left, 0) <= std::min(right, _under.width() - 1))
            columns.push_back({std::max(left, 0), std::min(right, _under.width() - 1)});
    if (top > bottom || columns.empty())
        return;
    if (changed_only) {
        // The pixels that changed since the last frame lie on the ring or in
        // the text's boxes; the rest of the region already shows this frame.
        _compose_ring(to, top, bottom, columns, f, true, changed);
        // A shorter number leaves the glyphs of the longer one outside its
        // own box: the steps' text rects hold them.
        const QRect text = f.number_box | f.unit_box | asked_text;
        for (const auto& [left, right] : columns) {
            const QRect r = QRect(QPoint(left, top), QPoint(right, bottom)) & text;
            if (!r.isEmpty())
                _compose(to, r.top(), r.bottom(), {{r.left(), r.right()}}, f);
        }
        return;
    }
    for (int y = top; y <= bottom; ++y) {
        quint32* d = to.row(y);
        const auto* u = reinterpret_cast<const quint32*>(_under.constScanLine(y));
        for (const auto& [left, right] : columns)
            std::memcpy(d + left, u + left, size_t(right - left + 1) * 4);
    }
    if (f.arcs)
        _compose_ring(to, top, bottom, columns, f, false);
    for (const auto& [left, right] : columns) {
        const QRect r(QPoint(left, top), QPoint(right, bottom));
        if (f.number && r.intersects(f.number_box))
            paintcache::draw_glyphs(to, *f.number, _key.number_ink, _key.dpr, r);
        if (f.unit && r.intersects(f.unit_box))
            paintcache::draw_glyphs(to, *f.unit, f.unit_ink, _key.dpr, r);
        paintcache::blend_layer(to, _top, r);
    }
}

void Gauge::paintEvent(QPaintEvent* event)
{
    _watch_ancestors();
    // A paint the steps did not ask for (a field changed, a resize, a show)
    // shows the value where a clock stepping every frame has it by now; the
    // clock, asleep, passes the frames it slept through first, and steps the
    // next ones by what the gauge shows now.
    if (_clock && _clock->frames_due() > 1 && !(event->region() == _asked || event->region().subtracted(_asked).isEmpty()))
        _catch_up();
    const QRegion asked = std::exchange(_asked, QRegion());
    const AngleRange asked_ring = std::exchange(_asked_ring, AngleRange());
    const QRect asked_text = std::exchange(_asked_text, QRect());
    // What is painted on: the window's backing store, or the image that
    // render() paints into, with the gauge's offset in it. Qt hands it over
    // as the widget's redirection; a painter is begun only where one is
    // needed (its set-up converts the paint region into clip spans).
    QPoint redirect_offset;
    QPaintDevice* target = sharedPainter() ? nullptr : redirected(&redirect_offset);
    std::optional<QPainter> painter;
    auto p = [&]() -> QPainter& {
        if (!painter)
            painter.emplace(this);
        return *painter;
    };
    if (!target) {
        target = p().paintEngine() ? p().paintEngine()->paintDevice() : nullptr;
        redirect_offset = QPoint();
    }
    LayerKey key = _layer_key();
    if (target)
        key.dpr = target->devicePixelRatioF();
    if (!geometry_for(size()).drawable) {
        // Nothing of the gauge shows; an opaque one still shows its parent.
        _have_layers = false;
        if (key.opaque) {
            QImage behind = _behind(key);
            behind.setDevicePixelRatio(key.dpr);
            p().drawImage(0, 0, behind);
        }
        return;
    }

    // What lies behind is looked at again whenever the whole gauge is
    // painted: after a resize or a move, on show, and when the parent's look
    // changed and it repainted its children.
    // contains() means overlaps: the whole gauge is painted when nothing of
    // it is left over (a frame's region never spans it, so that is tested
    // only when its bounds do).
    const QRegion& region = event->region();
    const bool whole = region.boundingRect().contains(rect()) && QRegion(rect()).subtracted(region).isEmpty();
    key.behind = _key.behind;
    QImage behind;
    if (key.opaque && (whole || !_have_layers || !(key == _key))) {
        behind = _behind(key);
        key.behind = qHashBits(behind.constBits(), size_t(behind.sizeInBytes()));
    }
    const VisualState state = _wanted_state();
    QRegion repaint_later;
    // Only a paint of what the steps asked for, in the backing store that
    // holds the frame they changed, may leave the other pixels alone.
    bool changed_only = !whole && _have_layers && key == _key && state == _posted &&
                        (region == asked || region.subtracted(asked).isEmpty());
    if (!_have_layers || !(key == _key)) {
        _build_layers(key, behind);
        _posted = state;
        _frame_valid = false;
        if (!whole)
            repaint_later = QRegion(rect());
    } else if (!(state == _posted)) {
        // Changed without a step (public fields changed, then update()).
        const Changed rects = _changed_rects(_posted, state);
        _posted = state;
        _frame_valid = false;
        repaint_later = _logical(rects) - event->region();
    }

    // Straight into the backing store when the gauge is opaque and the
    // target is an image at a whole pixel ratio; otherwise through a scratch
    // image per rect.
    const qreal dpr = _key.dpr;
    paintcache::Canvas canvas;
    QRect reachable;  // device rect of the target, in the gauge's device pixels
    if (key.opaque && target && target->devType() == QInternal::Image) {
        auto* img = static_cast<QImage*>(target);
        const bool format_ok = img->format() == QImage::Format_ARGB32_Premultiplied ||
                               (img->format() == QImage::Format_RGB32 && _under_opaque);
        if (format_ok && dpr == std::floor(dpr)) {
            QPoint origin = -redirect_offset * int(dpr);
            bool whole_pixels = true;
            if (painter) {
                const QTransform t = painter->deviceTransform();
                whole_pixels = t.type() <= QTransform::TxScale && t.m11() == dpr && t.m22() == dpr &&
                               t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
                origin = QPoint(int(t.dx()), int(t.dy()));
            }
            if (whole_pixels) {
                canvas = paintcache::Canvas::of(*img, origin);
                reachable = QRect(-origin, img->size());
            }
        }
    }
    const FrameParts& parts = _parts();
    if (!parts.arcs)
        changed_only = false;
    if (canvas.bits) {
        // The region's rects come in bands of equal rows, left to right.
        Intervals columns;
        for (auto it = region.begin(); it != region.end();) {
            const QRect first = *it;
            columns.clear();
            for (; it != region.end() && it->top() == first.top() && it->height() == first.height(); ++it) {
                const QRect d = _device(*it) & reachable;
                if (!d.isEmpty())
                    columns.push_back({d.left(), d.right()});
            }
            const QRect rows = _device(first) & reachable;
            _compose(canvas, rows.top(), rows.bottom(), columns, parts, changed_only, asked_ring, asked_text);
        }
    } else {
        for (const QRect& r : region) {
            const QRect d = _device(r) & _under.rect();
            if (d.isEmpty())
                continue;
            // One blit per rect of the region, each with that rect as the
            // clip: with the region itself as the clip Qt's raster engine
            // blends span by span and hands larger blits to its thread pool.
            QImage scratch(d.size(), QImage::Format_ARGB32_Premultiplied);
            _compose(paintcache::Canvas::of(scratch, -d.topLeft()), d.top(), d.bottom(), {{d.left(), d.right()}},
                     parts);
            scratch.setDevicePixelRatio(dpr);
            p().setClipRect(r);
            p().drawImage(QPointF(d.left() / dpr, d.top() / dpr), scratch);
        }
    }
    painter.reset();
    if (!repaint_later.isEmpty()) {
        _asked += repaint_later;
        _asked_ring = AngleRange::all();
        _asked_text = _device(rect());  // whatever text it holds
        update(repaint_later);
    }
    _wake();  // code that changed public fields and called update() restarts the animation here
}
