#pragma once
// Caches and pixel helpers for widgets that animate at 60 frames a second
// without asking Qt's raster engine to stroke, fill or lay out anything per
// frame:
//   - premultiplied ARGB32 blending on raw rows (the same arithmetic as Qt's
//     raster engine for solid colours), single-threaded;
//   - the coverage of a full round stroke (a ring) rasterised once by Qt per
//     size and pixel ratio, with each pixel's angle, so an arc of any span
//     is shown by masking the ring and adding round caps as discs;
//   - text laid out once where QPainter::drawText(rect, flags, text) puts it,
//     as glyph runs, and glyph images drawn once per font, ink and sub-pixel
//     phase, so a changing number costs a few small blits.
// Every image here is Format_ARGB32_Premultiplied in device pixels.
#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

namespace paintcache {

// x * a / 255 for the four channels of a premultiplied pixel.
inline quint32 byte_mul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Premultiplied source over destination.
inline quint32 src_over(quint32 dst, quint32 src)
{
    return src + byte_mul(dst, 255 - (src >> 24));
}

// Copies `from` into `to` over the device rect `r` (both images the same size).
void copy_rect(QImage& to, const QImage& from, const QRect& r);

// A cached layer: an image and, per row, the span of its pixels that are
// not fully transparent, so blending it touches only those.
struct Layer {
    QImage img;
    QRect ink;                // bounding rect of the non-transparent pixels
    std::vector<int> x0, x1;  // per row; x1 < x0 for an empty row
    void scan();              // fills ink, x0 and x1 from img
};
// Blends `layer` over `to` (the same size) within `r`.
void blend_layer(QImage& to, const Layer& layer, const QRect& r);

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
        float t_max;
    };
    QPointF centre;    // device pixels
    double radius = 0; // device pixels
    std::vector<Span> spans;
    std::vector<quint8> outer;  // coverage of the wide stroke
    std::vector<quint8> inner;  // coverage of the narrow stroke (same centre line)
    std::vector<float> t;       // angle offset in degrees
};

// Blends a wide stroke in `wide` and a narrow one in `narrow` (premultiplied
// colours) over `n` pixels of a ring's row, where the pixel's angle offset
// lies within 0..`span` degrees. Branch-free, so the compiler vectorises it.
void arc_run(quint32* d, const float* t, const quint8* outer, const quint8* inner, int n, float span, quint32 wide,
             quint32 narrow);

// The ring of a widget of logical size `size` at pixel ratio `dpr`: centre
// and radius in logical pixels, the two stroke widths in logical pixels.
// Shared by every widget with the same geometry; built on first use.
std::shared_ptr<const Ring> ring(QSize size, qreal dpr, QPointF centre, double radius, double wide_width,
                                 double narrow_width, double start_deg);

// Coverage (0..1) of the disc of radius `r` around (cx, cy) over the pixel
// whose top-left corner is (px, py): the area of the pixel on the inner side
// of the disc's tangent, exact for straight edges.
double disc_coverage(double px, double py, double cx, double cy, double r);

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

// Blends the glyphs of `text` in `ink` into `to` (device pixels at pixel
// ratio `dpr`), clipped to `clip`. Each glyph is drawn once per font, ink,
// pixel ratio and sub-pixel phase by Qt, as drawText would draw it, kept,
// and blended by position afterwards; the images are shared by every caller.
void draw_glyphs(QImage& to, const PlacedText& text, QRgb ink, qreal dpr, const QRect& clip);
// The device rect that draw_glyphs may touch for `text`.
QRect glyph_bounds(const PlacedText& text, qreal dpr);

}  // namespace paintcache
