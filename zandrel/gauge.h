#pragma once
// The arc gauge: a 270° arc that fills clockwise from the lower left in
// proportion to the value, coloured along a blue-green-yellow-red gradient,
// with the number, the unit and the title in the middle. The shown value
// glides towards each new reading at 60 frames a second; the arcs blink
// while the value is at or above a limit; a gauge without data shows an
// "unavailable" face.
//
// Cost: what never moves is drawn once per size, pixel ratio, colour set and
// background into cached layers: under the arcs what the parent shows behind
// the gauge, the track, the ticks and the inner disc; above everything the
// title. The arcs are shown through a ring rasterised once per size
// (paintcache::Ring) and mixed into the background by per-pixel weights
// worked out once per ring; the number and unit from cached glyph coverage. A gauge inside another widget is opaque: it paints its
// parent's look itself, so Qt paints nothing under it, and a frame is
// composed straight into the window's backing store, only in the rects whose
// pixels changed. The window's one AnimationClock steps every moving gauge;
// a gauge at rest is not stepped, and a window whose gauges all rest runs no
// timer.
#include "zandrel/paintcache.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AnimationClock;
class Config;

namespace gauge {

inline constexpr int ANIM_FPS = 60;
inline constexpr int ANIM_INTERVAL_MS = 1000 / ANIM_FPS;  // 16

inline constexpr double TEMP_WARM = 60;
inline constexpr double TEMP_HOT = 80;
inline constexpr double TEMP_CRIT = 90;

struct GradientStop {
    double pos;  // 0..1
    QColor color;
    bool operator==(const GradientStop&) const = default;
};
using Stops = std::vector<GradientStop>;

// 0.0 #00aaff, 0.25 #39ff14, 0.65 #ffd000, 0.85 #ff8800, 1.0 #ff2020.
Stops default_gradient();

// Value ink. Every colour this module makes from a text goes through
// color_from_text. On its own it is plain_color; an edition may install a
// replacement (for instance one that maps the near-white texts "#eeeeff" and
// "#ffffff" to VALUE_INK while that is set and not empty).
using ColorFromText = std::function<QColor(const QString&)>;
QColor plain_color(const QString& text);
extern ColorFromText color_from_text;
// The theme's value ink as colour text; none at first.
extern std::optional<QString> VALUE_INK;
// True once an edition has installed its value-ink step.
extern bool pro_qcolor_shim;

// HSV blend of c1 and c2 at t (0..1), the short way round the hue circle;
// a grey takes the other colour's hue.
QColor hsv_blend(const QColor& c1, const QColor& c2, double t);
// The gradient's colour at `ratio` (clamped to 0..1).
QColor color_at(const Stops& stops, double ratio);

}  // namespace gauge

class Gauge : public QWidget {
    Q_OBJECT
public:
    static constexpr double START_ANGLE = 225;
    static constexpr double SPAN_ANGLE = 270;
    static constexpr double TRACK_W = 13;
    static constexpr double ARC_W = 13;
    static constexpr double GLOW_W = 28;
    static constexpr int GLOW_ALPHA = 40;
    static constexpr int TICKS = 8;  // intervals; nine tick lines
    // Room between the widget's edge and the arcs' centre line: the glow's
    // half width and 2 px, so the widest stroke stays inside the widget.
    static constexpr double PAD = GLOW_W / 2 + 2;
    // While the value glides on, the lit arc keeps the colour it was last
    // painted in until the value's colour differs from it by more than this
    // in some 8-bit channel: recolouring the whole arc for a change the eye
    // cannot see is most of a glide's cost. Qt places an antialiased edge to
    // 1/64 px, one step of 255/64 levels; with the rounding of the mix a
    // held colour stays below that. A gauge coming to rest shows its exact
    // colour.
    static constexpr int COLOUR_SLACK = 2;
    // The smallest side at which `title`, upper-cased in the font it is
    // drawn in (its design size, else tighter and down to 6 pt), lies whole
    // inside the arcs' band; smaller, the arcs would cut its ends. Layouts
    // use it as the floor of a gauge's size.
    static int smallest_legible_side(const QString& title);

    Gauge(const QString& title, const QString& unit, double lo, double hi, const QString& color, Config& config,
          std::optional<double> warn = std::nullopt, std::optional<double> crit = std::nullopt, int decimals = 0,
          std::optional<double> blink_above = std::nullopt, QWidget* parent = nullptr);

    // Public tuning: other code may change these after construction, then
    // call update() (and store _build_stops() in _gradient_stops when the
    // range or thresholds changed).
    QString title;
    QString unit;
    double lo;
    double hi;
    std::optional<double> warn;
    std::optional<double> crit;
    std::optional<double> blink_above;
    int decimals;
    gauge::Stops _gradient_stops;

    gauge::Stops _build_stops() const;

    // Ignored while unavailable and for NaN or infinite input; otherwise the
    // (converted) value clamped to lo..hi becomes the target.
    void set_value(double v);
    void set_unavailable(bool flag);
    // One reading: an available value (reading.h) becomes the target and
    // brings the face back; an unavailable one shows the unavailable face.
    void show_reading(double v);
    // Shows the target at once instead of gliding to it (the first values
    // of a start: a window shows what it read, not a sweep up from the
    // bottom of the scale). Nothing while unavailable.
    void settle();
    void set_label(const QString& text);
    // Conversion applied by set_value before clamping (identity when unset).
    void set_input_conversion(std::function<double(double)> convert);

    double shown() const { return _cur; }
    double target() const { return _target; }
    bool arcs_lit() const { return _blink_on; }
    int blink_frame() const { return _blink_frame; }
    bool is_unavailable() const { return _unavailable; }
    QString color_argument() const { return _color; }
    // True while the window's animation clock steps this gauge.
    bool animating() const;

    // One animation step (called by the animation clock every frame).
    void _tick();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // Paint events of the ancestors: one that repaints all around the gauge
    // may have changed what lies behind it.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Joins the window's animation clock when there is something to animate;
    // _sleep leaves it.
    void _wake();
    void _sleep();
    bool _at_rest() const;
    bool _blinking() const;

    Config& _config;
    QString _color;
    double _target;
    double _cur;
    bool _blink_on = true;
    int _blink_frame = 0;
    bool _unavailable = false;
    std::function<double(double)> _convert;
    QPointer<AnimationClock> _clock;

private:
    // What a frame shows of the moving value: the arc's span in Qt's
    // sixteenths of a degree (0 when no arc is drawn), its colour, the
    // number's and the unit's text. Equal states show equal pixels.
    struct VisualState {
        int span16 = 0;
        QRgb colour = 0;
        QString number;
        QString unit;
        bool operator==(const VisualState&) const = default;
    };
    VisualState _visual_state() const;
    struct Memo {
        bool valid = false;
        double ratio = 0, cur = 0;
        int decimals = 0;
        gauge::Stops stops;
        QRgb colour = 0;
        QString number;
        // The open interval of values known to read as `number`.
        double number_lo = 1, number_hi = 0;
    };
    mutable Memo _memo;   // for the shown value
    mutable Memo _ahead;  // for the ticks looked ahead at
    // The same for the shown value `cur` with the arcs lit or dark.
    VisualState _visual_state_at(double cur, bool lit, Memo& memo) const;
    // The state the next frame shows: the visual state, with the colour
    // held within COLOUR_SLACK of the one last asked for while the value
    // glides on.
    VisualState _wanted_state() const;
    VisualState _wanted_state_at(double cur, bool lit, Memo& memo) const;
    // What a tick moves: the shown value and the blink.
    struct Motion {
        double cur;
        bool lit;
        int blink_frame;
    };
    // One tick of `m` towards the target; true when it changed anything.
    bool _advance(Motion& m) const;
    // How many of the next ticks (at most `most`) show nothing new: they
    // move the arc by less than Qt's angle unit, keep the number and keep
    // the colour within the slack. The window's clock sleeps through them.
    int _silent_ticks(int most) const;
    // The clock takes the ticks it slept through, before the glide changes.
    void _catch_up();
    // Asks for a repaint of the pixels in which the wanted state differs
    // from the one last asked for (the whole gauge before it has layers).
    void _post_wanted_state();

    // What the cached layers depend on.
    struct LayerKey {
        QSize size;
        qreal dpr = 0;
        int dpi_x = 0, dpi_y = 0;
        bool unavailable = false;
        QRgb track = 0, tick = 0, inner = 0, title_ink = 0, number_ink = 0;
        QString title;
        bool opaque = false;
        size_t behind = 0;  // hash of what the parent shows behind the gauge
        bool operator==(const LayerKey&) const = default;
    };
    LayerKey _layer_key() const;
    // The configured colours and the value inks, made from their texts once
    // and again when the store reports a change or the value ink changed.
    struct Inks {
        bool valid = false;
        std::optional<QString> value_ink;
        QRgb track = 0, tick = 0, inner = 0, title = 0, number = 0;
    };
    const Inks& _inks_now() const;
    // What the gauge's ancestors paint under its rect, without their
    // children, in device pixels; transparent for a gauge that is a window.
    QImage _behind(const LayerKey& key);
    void _build_layers(const LayerKey& key, const QImage& behind);
    // A range of the ring's angle offsets, in degrees; empty when lo > hi.
    struct AngleRange {
        float lo = 1e9f, hi = -1e9f;
        void add(const AngleRange& o)
        {
            lo = std::min(lo, o.lo);
            hi = std::max(hi, o.hi);
        }
        static AngleRange all() { return {-1e9f, 1e9f}; }
    };
    // Device rects whose pixels differ between two states: the ring's in
    // y-x banded order, then the glyphs'.
    struct Changed {
        std::vector<QRect> ring;
        std::vector<QRect> glyphs;
        AngleRange ring_range;  // the angle offsets the ring's rects were found for
    };
    Changed _changed_rects(const VisualState& from, const VisualState& to);
    // What every rect of one paint shares, worked out once from _posted.
    struct FrameParts {
        bool arcs = false;  // the arcs are drawn
        float span = 0;     // degrees
        quint32 glow = 0, arc = 0;  // premultiplied
        bool opaque_arc = false;
        QPointF caps[2];    // end and start
        int exact_caps = 1; // 2 when the start cap is worked out pixel by pixel too
        const paintcache::PlacedText* number = nullptr;
        const paintcache::PlacedText* unit = nullptr;
        QRect number_box, unit_box;
        QRgb unit_ink = 0;
    };
    FrameParts _frame_parts();
    // Writes the face as _posted shows it into `to` over device rows
    // top..bottom within the columns of each interval (first, last); the
    // rows of one band of a region are walked once for all its rects.
    using Intervals = std::vector<std::pair<int, int>>;
    // With `changed_only` the pixels that hold what the last frame composed
    // are left alone: only the ring's pixels within `changed` (the angles
    // the steps asked for since that frame) and the text's rects, the
    // current text's and `text` (the steps' text rects, which hold the
    // glyphs of the texts before) are written (the region is what the
    // steps asked for since that frame).
    void _compose(const paintcache::Canvas& to, int top, int bottom, const Intervals& columns, const FrameParts& f,
                  bool changed_only = false, AngleRange changed = AngleRange::all(), const QRect& text = QRect());
    // The ring's pixels within the rows and columns, mixed from the layer
    // below; with `changed_only` only those at angles within `changed`,
    // each with the title layer blended over it.
    void _compose_ring(const paintcache::Canvas& to, int top, int bottom, const Intervals& columns,
                       const FrameParts& f, bool changed_only, AngleRange changed = AngleRange::all());
    const paintcache::PlacedText& _number_text(const QString& text);
    const paintcache::PlacedText& _unit_text(const QString& text);
    QRegion _logical(const Changed& device_rects) const;
    // Watches the paint events of the current ancestors (the chain may
    // change without the gauge's own parent changing).
    void _watch_ancestors();
    // The arcs, the text and the title as the state shows them, for paints
    // of the same posted state.
    const FrameParts& _parts();
    QRect _device(const QRect& logical) const;

    bool _have_layers = false;
    LayerKey _key;
    QImage _under;            // behind, track, ticks, inner disc (and the unavailable dash)
    bool _under_opaque = false;
    paintcache::Layer _top;   // title, cropped to its ink
    std::shared_ptr<const paintcache::Ring> _ring;
    VisualState _posted;       // the state whose changed pixels have been asked for
    QRegion _asked;            // what the steps asked to repaint since the last paint
    AngleRange _asked_ring;    // and the ring's angles within it
    QRect _asked_text;         // and the device rects of the text within it
    mutable Inks _inks;
    FrameParts _frame;         // _frame_parts() of _posted when _frame_valid
    bool _frame_valid = false;
    std::vector<QPointer<QWidget>> _watched;
    QHash<QString, paintcache::PlacedText> _numbers;
    std::optional<paintcache::NumberPlacer> _number_placer;  // for the layers' size and font
    QHash<QString, paintcache::PlacedText> _units;
};
