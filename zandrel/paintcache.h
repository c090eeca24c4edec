#pragma once
// Caches and pixel helpers for widgets that animate at 60 frames a second
// without asking Qt's raster engine to stroke, fill or lay out anything per
// frame:
//   - premultiplied ARGB32 blending on raw rows (the same arithmetic as Qt's
//     raster engine for solid colours), single-threaded;
//   - a Canvas: the rows a widget composes into, either a scratch image or
//     the window's backing store itself;
//   - the coverage of a full round stroke (a ring) rasterised once by Qt per
//     size and pixel ratio, with each pixel's angle, so an arc of any span
//     is shown by masking the ring and adding round caps as discs;
//   - text laid out once where QPainter::drawText(rect, flags, text) puts it,
//     as glyph runs, and glyph coverage drawn once per font and sub-pixel
//     phase, so a changing number costs a few small blends in any ink.
// Every image here is Format_ARGB32_Premultiplied in device pixels.
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QRectF>
#include <QString>

#include <memory>
#include <type_traits>
#include <vector>

namespace paintcache {

// x * a / 255 for the four channels of a premultiplied pixel. P is quint32
// for one pixel, or a GCC vector of quint32 for several at a time (the
// blending loops in paintcache.cpp).
template <typename P>
inline P byte_mul(P x, std::type_identity_t<P> a)
{
    P t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Premultiplied source over destination.
template <typename P>
inline P src_over(P dst, std::type_identity_t<P> src)
{
    return src + byte_mul<P>(dst, 255 - (src >> 24));
}

// The rows a widget composes into: the widget's device pixel (x, y) is
// row(y)[x]. `origin` is where the widget's device (0, 0) lies in the image.
struct Canvas {
    uchar* bits = nullptr;
    qsizetype bpl = 0;
    QPoint origin;
    quint32* row(int y) const
    {
        return reinterpret_cast<quint32*>(bits + qsizetype(y + origin.y()) * bpl) + origin.x();
    }
    // The whole of `img` (32 bits per pixel), with the widget at `origin`.
    static Canvas of(QImage& img, QPoint origin = QPoint());
};

// Copies `from` (widget device pixels) into `to` over the device rect `r`.
void copy_rect(const Canvas& to, const QImage& from, const QRect& r);

// A cached layer cropped to its ink: the image of the non-transparent
// pixels' bounding rect and, per row, the span of those pixels, so blending
// it touches only them.
struct Layer {
    QImage img;               // the ink's bounding rect only
    QRect ink;                // where img lies, in widget device pixels
    std::vector<int> x0, x1;  // per row of img, widget device x; x1 < x0 for an empty row
    // Crops a full-size image to its ink and fills the spans.
    void set(const QImage& full);
};
// Blends `layer` over `to` within the device rect `r`.
void blend_layer(const Canvas& to, const Layer& layer, const QRect& r);

// A ring: the pixels covered by a full circular stroke of width `width`
// around a circle of radius `radius`, as Qt's raster engine covers them,
// with each pixel's angle measured clockwise from `start_deg` (Qt angles:
// 0° at three o'clock, counter-clockwise positive), folded into
// [start_deg - 45° ... start_deg + 315°) as an offset in -45..315.
struct Ring {
    struct Span {
        int y;
        int x0;       // first pixel
        int count;    // pixels in the span
        int first;    // index of the first pixel in the per-pixel arrays
        float t_min;  // smallest and largest angle offset in the span
        float t_max;  // (t is monotonic along a span)
    };
    QPointF centre;    // device pixels
    double radius = 0; // device pixels
    double wide_r = 0, narrow_r = 0;  // half stroke widths, device pixels
    double start_deg = 0;
    std::vector<Span> spans;    // by row, then by x
    std::vector<int> row_first; // index of the first span of row y - top; one more entry at the end
    int top = 0;
    std::vector<quint8> outer;  // coverage of the wide stroke
    std::vector<quint8> inner;  // coverage of the narrow stroke (same centre line)
    std::vector<float> t;       // angle offset in degrees

    // The same with the round cap at the start folded in, for arcs of at
    // least `lit_from` degrees: a pixel the start cap touches has the larger
    // of its ring and cap coverage, and an angle offset of at least 0.
    std::vector<quint8> outer_lit, inner_lit;
    std::vector<float> t_lit;
    // An arc in one opaque colour c, the wide stroke at `wide_alpha` under
    // the narrow one, over a (premultiplied) background pixel u is, as
    // source-over composition gives it, u * (255 - k) / 255 + c * k / 255
    // with a weight k that only the folded coverage decides: a frame reads
    // one byte per pixel besides the background.
    int wide_alpha = 0;
    std::vector<quint8> weight;
    float lit_from = 0;
    QPointF start;  // the arc's start point, device pixels
    QRect start_box;  // the pixels the start cap may touch

    // Bands of rows, each split into the pixels left and right of the centre,
    // with their bounding rects and angle ranges: the rects of an angle range
    // come from whole bands but where the range ends, and there from the
    // bounds of the side's pixels by whole degree.
    static constexpr int BAND = 64;
    struct Side {
        QRect box;
        float t_min = 1e9f, t_max = -1e9f;
        std::vector<int> spans;
        int first_degree = 0;        // of degrees[0]
        std::vector<QRect> degrees;  // the pixels at angles [first_degree + k, first_degree + k + 1)
    };
    std::vector<Side> sides;  // band b: sides[2b] left, sides[2b + 1] right

    // Device rects covering every ring pixel with an angle offset within
    // t_lo..t_hi (and, where a side of a band is covered only in part, the
    // rest of the whole degrees at the range's ends): per band the rows it
    // has pixels in, left and right of the centre, or one rect where those
    // meet. The rects are disjoint and in the y-x banded order
    // QRegion::setRects takes.
    std::vector<QRect> rects(double t_lo, double t_hi) const;
    // The round cap's box around the device point `p`.
    QRect cap_box(QPointF p) const;
    // The device point of the centre line at angle offset `t`.
    QPointF point_at(double t) const;
};

// The ring of a widget of logical size `size` at pixel ratio `dpr`: centre
// and radius in logical pixels, the two stroke widths in logical pixels.
// Shared by every widget with the same geometry; built on first use.
std::shared_ptr<const Ring> ring(QSize size, qreal dpr, QPointF centre, double radius, double wide_width,
                                 double narrow_width, double start_deg, int wide_alpha);

// x * a / 255 + y * b / 255 for the four channels (a + b = 255); P as for
// byte_mul.
template <typename P>
inline P interpolate_255(P x, std::type_identity_t<P> a, std::type_identity_t<P> y, std::type_identity_t<P> b)
{
    P t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Writes `n` pixels of a ring's row into `d` from the background `u` (the
// two may be the same): the arc in `colour` (opaque) where the angle offset
// lies within 0..span, the background elsewhere. Branch-free, so the
// compiler vectorises it.
void lit_run(quint32* d, const quint32* u, const float* t, const quint8* k, int n, float span, quint32 colour);
// The same for `n` pixels that all lie on the arc.
void lit_run_all(quint32* d, const quint32* u, const quint8* k, int n, quint32 colour);
// A wide stroke in `wide` and a narrow one in `narrow` (premultiplied
// colours) blended over `n` background pixels `u` of a ring's row into `d`,
// where the pixel's angle offset lies within 0..`span` degrees: for colours
// with their own alpha.
void arc_run(quint32* d, const quint32* u, const float* t, const quint8* outer, const quint8* inner, int n, float span,
             quint32 wide, quint32 narrow);

// Coverage (0..1) of the disc of radius `r` around (cx, cy) over the pixel
// whose top-left corner is (px, py): the area of the pixel on the inner side
// of the disc's tangent, exact for straight edges.
double disc_coverage(double px, double py, double cx, double cy, double r);
// The same for the pixel whose centre lies (dx, dy) from the disc's centre.
double disc_coverage_from(double dx, double dy, double r);
// The same in 0..255.
quint32 disc_coverage8(double px, double py, double cx, double cy, double r);

// disc_coverage8 for many pixels of one disc: pixels wholly outside or
// inside are told by their squared distance alone, against bounds worked
// out once.
struct DiscEdge {
    double r, outside2, inside2;
    explicit DiscEdge(double radius)
        : r(radius), outside2((radius + 0.75) * (radius + 0.75)),
          inside2(radius > 0.75 ? (radius - 0.75) * (radius - 0.75) : -1)
    {
    }
    // The pixel whose centre lies (dx, dy) from the disc's centre, d2 =
    // dx * dx + dy * dy.
    quint32 coverage8(double dx, double dy, double d2) const
    {
        if (d2 >= outside2)
            return 0;
        if (d2 <= inside2)
            return 255;
        return quint32(255 * disc_coverage_from(dx, dy, r) + 0.5);
    }
};

// Text placed as QPainter::drawText(rect, flags, text) places it on a device
// of the given logical dots per inch and pixel ratio: glyph runs with
// absolute positions in logical pixels.
struct PlacedText {
    QList<QGlyphRun> runs;
    QRectF ink;  // bounding rect of the glyphs (logical), without anti-aliasing margin
    bool ok = false;
};
PlacedText place_text(const QFont& font, const QRectF& rect, int flags, const QString& text, int dpi_x, int dpi_y,
                      qreal dpr);
// How many texts place_text has laid out in this process.
long long texts_laid_out();

// Numbers placed as place_text places them, in one rect, font and flags,
// without laying each number out: a number is placed like the text of the
// same shape with every digit a zero, with the digits' glyphs put in. That
// is exact where the font gives every digit the same advance and kerns no
// pair of digits, signs and points, which the first use checks by laying
// out every such pair both ways; where it fails, each text is laid out.
class NumberPlacer {
public:
    NumberPlacer(const QFont& font, const QRectF& rect, int flags, int dpi_x, int dpi_y, qreal dpr);
    PlacedText place(const QString& text);
    // True when numbers are assembled from the shapes (the check held).
    bool assembles();

private:
    PlacedText _lay_out(const QString& text) const;
    QFont _font;
    QRectF _rect;
    int _flags, _dpi_x, _dpi_y;
    qreal _dpr;
    int _checked = 0;  // 0 not yet, 1 assembles, -1 lays out each text
    quint32 _digit_glyph[10] = {};
    QHash<QString, PlacedText> _shapes;  // by the text with its digits zeroed
};

// Blends the glyphs of `text` in `ink` into `to` (device pixels at pixel
// ratio `dpr`), clipped to `clip`. Each glyph's coverage is drawn once per
// font, pixel ratio and sub-pixel phase by Qt, as drawText would draw it,
// kept, and blended in the ink by position afterwards; the coverage is
// shared by every caller and every ink.
void draw_glyphs(const Canvas& to, const PlacedText& text, QRgb ink, qreal dpr, const QRect& clip);
// The device rect that draw_glyphs may touch for `text`.
QRect glyph_bounds(const PlacedText& text, qreal dpr);
// The device rect that draw_glyphs may touch for the glyphs of `a` that `b`
// does not draw in the same place, and the other way round.
QRect changed_glyph_bounds(const PlacedText& a, const PlacedText& b, qreal dpr);

}  // namespace paintcache
