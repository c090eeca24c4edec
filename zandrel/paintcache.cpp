#include "zandrel/paintcache.h"

#include <QCache>
#include <QMutex>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

// The hot loops get an AVX2 version beside the baseline one, picked when the
// program is loaded. The picking function runs while the dynamic loader
// relocates the program, before a ThreadSanitizer runtime is ready for it,
// so that build keeps the baseline version alone.
#if defined(__SANITIZE_THREAD__)
#define AVX2_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define AVX2_CLONES
#endif
#endif
#ifndef AVX2_CLONES
#define AVX2_CLONES target_clones("avx2", "default"),
#endif

namespace paintcache {

namespace {

// Four pixels at a time with GCC's vector types: the same helpers as one
// pixel (byte_mul, src_over, interpolate_255), one SSE2 (in the AVX2 clones
// VEX) operation per step.
// Wider vectors would cross calls with AVX arguments in the baseline build.
using U32x4 = quint32 __attribute__((vector_size(16)));
using U8x4 = quint8 __attribute__((vector_size(4)));

inline U32x4 load4(const quint32* p)
{
    U32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(quint32* p, U32x4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline U32x4 load_weights4(const quint8* p)
{
    U8x4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, U32x4);
}

// The blends of four pixels in 16-bit lanes: each pixel's channels 0 and 2
// (x & 0xff00ff) and 1 and 3 ((x >> 8) & 0xff00ff) are two 16-bit lanes of
// its 32-bit lane, and every product and sum of byte_mul and
// interpolate_255 fits 16 bits (at most 255 * 255 + 255 + 128), so no carry
// ever crosses into the next channel: the results are those helpers' to the
// bit, with 16-bit multiplies instead of 32-bit ones.
using U16x8 = quint16 __attribute__((vector_size(16)));
using F32x4 = float __attribute__((vector_size(16)));

inline U16x8 lanes16(U32x4 v)
{
    U16x8 r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

inline U32x4 lanes32(U16x8 v)
{
    U32x4 r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

// Each pixel's factor (0..255, one per 32-bit lane) for both its 16-bit lanes.
inline U16x8 per_channel(U32x4 a)
{
    return lanes16(a | (a << 16));
}

// byte_mul of four pixels, each by its own factor.
inline U32x4 byte_mul4(U32x4 x, U16x8 a)
{
    U16x8 t = lanes16(x & 0xff00ffu) * a;
    t = (t + (t >> 8) + 0x80) >> 8;
    U16x8 s = lanes16((x >> 8) & 0xff00ffu) * a;
    s = (s + (s >> 8) + 0x80) & 0xff00;
    return lanes32(t) | lanes32(s);
}

// src_over of four premultiplied pixels.
inline U32x4 src_over4(U32x4 dst, U32x4 src)
{
    return src + byte_mul4(dst, per_channel(255 - (src >> 24)));
}

// interpolate_255(x, 255 - w, y, w) of four pixels with one colour y, its
// channels given as lanes16(y & 0xff00ff) and lanes16((y >> 8) & 0xff00ff).
inline U32x4 mix4(U32x4 x, U32x4 w, U16x8 y_even, U16x8 y_odd)
{
    const U16x8 b = per_channel(w), a = 255 - b;
    U16x8 t = lanes16(x & 0xff00ffu) * a + y_even * b;
    t = (t + (t >> 8) + 0x80) >> 8;
    U16x8 s = lanes16((x >> 8) & 0xff00ffu) * a + y_odd * b;
    s = (s + (s >> 8) + 0x80) & 0xff00;
    return lanes32(t) | lanes32(s);
}

}  // namespace

Canvas Canvas::of(QImage& img, QPoint origin)
{
    return Canvas{img.bits(), img.bytesPerLine(), origin};
}

void copy_rect(const Canvas& to, const QImage& from, const QRect& r0)
{
    const QRect r = r0 & from.rect();
    if (r.isEmpty())
        return;
    const size_t bytes = size_t(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(to.row(y) + r.left(), from.constScanLine(y) + r.left() * 4, bytes);
}

void Layer::set(const QImage& full)
{
    int top = full.height(), bottom = -1, left = full.width(), right = -1;
    std::vector<int> row0(size_t(full.height()), full.width()), row1(size_t(full.height()), -1);
    for (int y = 0; y < full.height(); ++y) {
        const auto* s = reinterpret_cast<const quint32*>(full.constScanLine(y));
        for (int x = 0; x < full.width(); ++x) {
            if (s[x] >> 24) {
                row0[size_t(y)] = std::min(row0[size_t(y)], x);
                row1[size_t(y)] = x;
            }
        }
        if (row1[size_t(y)] >= 0) {
            top = std::min(top, y);
            bottom = y;
            left = std::min(left, row0[size_t(y)]);
            right = std::max(right, row1[size_t(y)]);
        }
    }
    if (bottom < 0) {
        *this = Layer();
        return;
    }
    ink = QRect(QPoint(left, top), QPoint(right, bottom));
    img = full.copy(ink);
    x0.assign(row0.begin() + top, row0.begin() + bottom + 1);
    x1.assign(row1.begin() + top, row1.begin() + bottom + 1);
}

void blend_layer(const Canvas& to, const Layer& layer, const QRect& clip)
{
    const QRect r = clip & layer.ink;
    if (r.isEmpty())
        return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const size_t row = size_t(y - layer.ink.top());
        const int a = std::max(r.left(), layer.x0[row]), b = std::min(r.right(), layer.x1[row]);
        if (b < a)
            continue;
        quint32* d = to.row(y);
        const auto* s = reinterpret_cast<const quint32*>(layer.img.constScanLine(int(row))) - layer.ink.left();
        for (int x = a; x <= b; ++x) {
            const quint32 src = s[x];
            const quint32 al = src >> 24;
            if (al == 255)
                d[x] = src;
            else if (al != 0)
                d[x] = src_over(d[x], src);
        }
    }
}

// --- rings ----------------------------------------------------------------------

namespace {

QImage stroke_coverage(QSize device, qreal dpr, QPointF centre, double radius, double width)
{
    QImage img(device, QImage::Format_Alpha8);
    img.fill(0);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    p.end();
    img.setDevicePixelRatio(1);
    return img;
}

struct RingKey {
    QSize size;
    qreal dpr;
    QPointF centre;
    double radius, wide, narrow, start;
    int wide_alpha;
    bool operator==(const RingKey&) const = default;
};

std::shared_ptr<Ring> build_ring(const RingKey& k)
{
    const QSize device = (QSizeF(k.size) * k.dpr).toSize();
    const QImage outer = stroke_coverage(device, k.dpr, k.centre, k.radius, k.wide);
    const QImage inner = stroke_coverage(device, k.dpr, k.centre, k.radius, k.narrow);
    auto ring = std::make_shared<Ring>();
    ring->centre = k.centre * k.dpr;
    ring->radius = k.radius * k.dpr;
    ring->wide_r = k.wide / 2 * k.dpr;
    ring->narrow_r = k.narrow / 2 * k.dpr;
    ring->start_deg = k.start;
    const double cx = ring->centre.x(), cy = ring->centre.y();
    for (int y = 0; y < device.height(); ++y) {
        const uchar* o = outer.constScanLine(y);
        const uchar* n = inner.constScanLine(y);
        int x = 0;
        while (x < device.width()) {
            if (!o[x]) {
                ++x;
                continue;
            }
            // A span ends where the row leaves the ring or where the angle
            // wraps (straight below the start's opposite), so that the angle
            // runs monotonically along every span.
            Ring::Span span{y, x, 0, int(ring->t.size()), 1e9f, -1e9f};
            for (; x < device.width() && o[x]; ++x) {
                double phi = std::atan2(cy - (y + 0.5), (x + 0.5) - cx) * 180.0 / std::numbers::pi;
                double t = std::fmod(k.start - phi, 360.0);
                if (t < 0)
                    t += 360;
                if (t >= 315)
                    t -= 360;
                if (span.count && std::abs(float(t) - ring->t.back()) > 180) {
                    ring->spans.push_back(span);
                    span = Ring::Span{y, x, 0, int(ring->t.size()), 1e9f, -1e9f};
                }
                ring->outer.push_back(o[x]);
                ring->inner.push_back(n[x]);
                ring->t.push_back(float(t));
                span.t_min = std::min(span.t_min, float(t));
                span.t_max = std::max(span.t_max, float(t));
                ++span.count;
            }
            ring->spans.push_back(span);
        }
    }

    // Rows.
    ring->top = ring->spans.empty() ? 0 : ring->spans.front().y;
    const int rows = ring->spans.empty() ? 0 : ring->spans.back().y - ring->top + 1;
    ring->row_first.assign(size_t(rows) + 1, int(ring->spans.size()));
    for (int i = int(ring->spans.size()) - 1; i >= 0; --i)
        ring->row_first[size_t(ring->spans[size_t(i)].y - ring->top)] = i;
    for (int r = rows - 1; r >= 0; --r)  // rows without spans start where the next does
        ring->row_first[size_t(r)] = std::min(ring->row_first[size_t(r)], ring->row_first[size_t(r) + 1]);

    // The start cap folded in.
    ring->outer_lit = ring->outer;
    ring->inner_lit = ring->inner;
    ring->t_lit = ring->t;
    ring->start = ring->point_at(0);
    ring->start_box = ring->cap_box(ring->start);
    const QRect& box = ring->start_box;
    for (int y = std::max(box.top(), ring->top); y <= std::min(box.bottom(), ring->top + rows - 1); ++y) {
        for (int s = ring->row_first[size_t(y - ring->top)]; s < ring->row_first[size_t(y - ring->top) + 1]; ++s) {
            const Ring::Span& span = ring->spans[size_t(s)];
            for (int x = std::max(span.x0, box.left()); x <= std::min(span.x0 + span.count - 1, box.right()); ++x) {
                const size_t j = size_t(span.first + x - span.x0);
                const quint32 cg = disc_coverage8(x, y, ring->start.x(), ring->start.y(), ring->wide_r);
                const quint32 ca = disc_coverage8(x, y, ring->start.x(), ring->start.y(), ring->narrow_r);
                if (!cg && !ca)
                    continue;
                const bool on_arc = ring->t[j] >= 0;
                ring->outer_lit[j] = quint8(std::max(on_arc ? quint32(ring->outer[j]) : 0u, cg));
                ring->inner_lit[j] = quint8(std::max(on_arc ? quint32(ring->inner[j]) : 0u, ca));
                ring->t_lit[j] = std::max(ring->t[j], 0.f);
                ring->lit_from = std::max(ring->lit_from, ring->t[j]);
            }
        }
    }

    // Weights of the arc over an opaque background: source-over of the
    // wide stroke (alpha a times its coverage o) and then the narrow one
    // (coverage i) keeps u * (1 - ag) * (1 - ai), ag = a/255 * o/255,
    // ai = i/255, and adds the colour times the rest.
    ring->wide_alpha = k.wide_alpha;
    ring->weight.resize(ring->t.size());
    for (size_t j = 0; j < ring->weight.size(); ++j) {
        const double ag = k.wide_alpha / 255.0 * ring->outer_lit[j] / 255.0, ai = ring->inner_lit[j] / 255.0;
        ring->weight[j] = quint8(std::lround(255 * (1 - (1 - ag) * (1 - ai))));
    }

    // Bands.
    const int bands = (rows + Ring::BAND - 1) / Ring::BAND;
    ring->sides.assign(size_t(bands) * 2, Ring::Side());
    for (int i = 0; i < int(ring->spans.size()); ++i) {
        const Ring::Span& span = ring->spans[size_t(i)];
        const int side = (span.x0 + (span.count - 1) / 2.0) < cx ? 0 : 1;
        Ring::Side& sd = ring->sides[size_t((span.y - ring->top) / Ring::BAND * 2 + side)];
        sd.box |= QRect(span.x0, span.y, span.count, 1);
        sd.t_min = std::min(sd.t_min, span.t_min);
        sd.t_max = std::max(sd.t_max, span.t_max);
        sd.spans.push_back(i);
    }
    for (Ring::Side& sd : ring->sides) {
        if (sd.spans.empty())
            continue;
        sd.first_degree = int(std::floor(sd.t_min));
        sd.degrees.assign(size_t(int(std::floor(sd.t_max)) - sd.first_degree + 1), QRect());
        for (int i : sd.spans) {
            const Ring::Span& span = ring->spans[size_t(i)];
            for (int px = 0; px < span.count; ++px) {
                QRect& r = sd.degrees[size_t(int(std::floor(ring->t[size_t(span.first + px)])) - sd.first_degree)];
                r |= QRect(span.x0 + px, span.y, 1, 1);
            }
        }
    }
    return ring;
}

}  // namespace

QPointF Ring::point_at(double t_deg) const
{
    const double a = (start_deg - t_deg) * std::numbers::pi / 180.0;
    return QPointF(centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a));
}

QRect Ring::cap_box(QPointF p) const
{
    return QRectF(p - QPointF(wide_r + 2, wide_r + 2), QSizeF(2 * wide_r + 4, 2 * wide_r + 4)).toAlignedRect();
}

std::vector<QRect> Ring::rects(double t_lo, double t_hi) const
{
    std::vector<QRect> out;
    const float lo = float(t_lo), hi = float(t_hi);
    for (size_t band = 0; band < sides.size() / 2; ++band) {
        QRect found[2];
        for (int s = 0; s < 2; ++s) {
            const Side& side = sides[band * 2 + size_t(s)];
            if (side.spans.empty() || side.t_max < lo || side.t_min > hi)
                continue;
            if (side.t_min >= lo && side.t_max <= hi) {
                found[s] = side.box;
                continue;
            }
            // The bounds of the side's pixels at the whole degrees the range
            // reaches into.
            const int last = int(side.degrees.size()) - 1;
            const int d0 = std::clamp(int(std::floor(lo)) - side.first_degree, 0, last);
            const int d1 = std::clamp(int(std::floor(hi)) - side.first_degree, 0, last);
            int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
            for (int d = d0; d <= d1; ++d) {
                const QRect& r = side.degrees[size_t(d)];
                if (r.isEmpty())
                    continue;
                x0 = std::min(x0, r.left());
                x1 = std::max(x1, r.right());
                y0 = std::min(y0, r.top());
                y1 = std::max(y1, r.bottom());
            }
            if (x0 <= x1)
                found[s] = QRect(QPoint(x0, y0), QPoint(x1, y1));
        }
        // Both sides over the same rows; one rect where they touch.
        const QRect& l = found[0];
        const QRect& r = found[1];
        if (l.isEmpty() || r.isEmpty()) {
            if (!l.isEmpty())
                out.push_back(l);
            if (!r.isEmpty())
                out.push_back(r);
            continue;
        }
        const int y0 = std::min(l.top(), r.top()), y1 = std::max(l.bottom(), r.bottom());
        if (l.right() + 1 >= r.left()) {
            out.push_back(QRect(QPoint(std::min(l.left(), r.left()), y0), QPoint(std::max(l.right(), r.right()), y1)));
        } else {
            out.push_back(QRect(QPoint(l.left(), y0), QPoint(l.right(), y1)));
            out.push_back(QRect(QPoint(r.left(), y0), QPoint(r.right(), y1)));
        }
    }
    return out;
}

std::shared_ptr<const Ring> ring(QSize size, qreal dpr, QPointF centre, double radius, double wide_width,
                                 double narrow_width, double start_deg, int wide_alpha)
{
    // A handful of sizes live at once (one per gauge size of a window).
    static QMutex mutex;
    static std::vector<std::pair<RingKey, std::shared_ptr<Ring>>> cache;
    const RingKey key{size, dpr, centre, radius, wide_width, narrow_width, start_deg, wide_alpha};
    QMutexLocker lock(&mutex);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == key) {
            std::rotate(cache.begin(), it, it + 1);  // most recent first
            return cache.front().second;
        }
    }
    auto built = build_ring(key);
    cache.insert(cache.begin(), {key, built});
    if (cache.size() > 8)
        cache.pop_back();
    return built;
}

__attribute__((AVX2_CLONES optimize("O3"))) void lit_run(quint32* d, const quint32* u,
                                                                                const float* t, const quint8* k, int n,
                                                                                float span, quint32 colour)
{
    const U16x8 y_even = lanes16(U32x4{} + (colour & 0xff00ff)), y_odd = lanes16(U32x4{} + ((colour >> 8) & 0xff00ff));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        F32x4 tv;
        std::memcpy(&tv, t + i, sizeof tv);
        const U32x4 in = reinterpret_cast<U32x4>((tv >= 0.f) & (tv <= span));  // all ones or none
        store4(d + i, mix4(load4(u + i), load_weights4(k + i) & in, y_even, y_odd));
    }
    for (; i < n; ++i) {
        const quint32 in = quint32(t[i] >= 0.f) & quint32(t[i] <= span);
        const quint32 w = k[i] * in;
        d[i] = interpolate_255(u[i], 255 - w, colour, w);
    }
}

__attribute__((AVX2_CLONES optimize("O3"))) void lit_run_all(quint32* d, const quint32* u,
                                                                                    const quint8* k, int n,
                                                                                    quint32 colour)
{
    // In blocks of 4 pixels: ring spans are short, so the 32-pixel loop the
    // compiler makes for byte weights would leave most pixels to its scalar
    // tail.
    int i = 0;
    {
        // Eight pixels at a time where they are: mix4 on twice the lanes
        // (one AVX2 operation per step in the AVX2 clone). Written out here,
        // in one function, so that no call passes the wider vectors.
        using U32x8 = quint32 __attribute__((vector_size(32)));
        using U16x16 = quint16 __attribute__((vector_size(32)));
        using U8x8 = quint8 __attribute__((vector_size(8)));
        U16x16 y_even, y_odd;
        {
            const U32x8 e = U32x8{} + (colour & 0xff00ff), o = U32x8{} + ((colour >> 8) & 0xff00ff);
            std::memcpy(&y_even, &e, sizeof e);
            std::memcpy(&y_odd, &o, sizeof o);
        }
        for (; i + 8 <= n; i += 8) {
            U8x8 kb;
            std::memcpy(&kb, k + i, sizeof kb);
            const U32x8 w = __builtin_convertvector(kb, U32x8);
            U32x8 x;
            std::memcpy(&x, u + i, sizeof x);
            U16x16 b, xe, xo;
            const U32x8 wb = w | (w << 16), xe32 = x & 0xff00ffu, xo32 = (x >> 8) & 0xff00ffu;
            std::memcpy(&b, &wb, sizeof b);
            std::memcpy(&xe, &xe32, sizeof xe);
            std::memcpy(&xo, &xo32, sizeof xo);
            const U16x16 a = 255 - b;
            U16x16 t = xe * a + y_even * b;
            t = (t + (t >> 8) + 0x80) >> 8;
            U16x16 q = xo * a + y_odd * b;
            q = (q + (q >> 8) + 0x80) & 0xff00;
            U32x8 t32, q32;
            std::memcpy(&t32, &t, sizeof t32);
            std::memcpy(&q32, &q, sizeof q32);
            const U32x8 out = t32 | q32;
            std::memcpy(d + i, &out, sizeof out);
        }
    }
    const U16x8 y_even = lanes16(U32x4{} + (colour & 0xff00ff)), y_odd = lanes16(U32x4{} + ((colour >> 8) & 0xff00ff));
    for (; i + 4 <= n; i += 4)
        store4(d + i, mix4(load4(u + i), load_weights4(k + i), y_even, y_odd));
    for (; i < n; ++i)
        d[i] = interpolate_255(u[i], 255 - k[i], colour, k[i]);
}

__attribute__((AVX2_CLONES optimize("O3"))) void arc_run(quint32* d, const quint32* u,
                                                                                const float* t, const quint8* outer,
                                                                                const quint8* inner, int n, float span,
                                                                                quint32 wide, quint32 narrow)
{
    for (int i = 0; i < n; ++i) {
        const quint32 in = quint32(t[i] >= 0.f) & quint32(t[i] <= span);
        quint32 px = u[i];
        px = src_over(px, byte_mul(wide, outer[i] * in));
        px = src_over(px, byte_mul(narrow, inner[i] * in));
        d[i] = px;
    }
}

double disc_coverage(double px, double py, double cx, double cy, double r)
{
    return disc_coverage_from(px + 0.5 - cx, py + 0.5 - cy, r);
}

double disc_coverage_from(double dx, double dy, double r)
{
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < 1e-9)
        return r >= 0.71 ? 1.0 : std::clamp(r * r * std::numbers::pi, 0.0, 1.0);
    const double u = r - d;  // signed distance of the pixel centre inside the edge
    const double a = std::max(std::abs(dx), std::abs(dy)) / d;
    const double b = std::min(std::abs(dx), std::abs(dy)) / d;
    const double v = u + (a + b) / 2;  // distance from the pixel's outermost corner
    if (v <= 0)
        return 0;
    if (v >= a + b)
        return 1;
    if (b < 1e-6)
        return std::clamp(v / a, 0.0, 1.0);
    if (v <= b)
        return v * v / (2 * a * b);
    if (v <= a)
        return (v - b / 2) / a;
    const double w = a + b - v;
    return 1 - w * w / (2 * a * b);
}

quint32 disc_coverage8(double px, double py, double cx, double cy, double r)
{
    const double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
    return DiscEdge(r).coverage8(dx, dy, dx * dx + dy * dy);
}

// --- text -----------------------------------------------------------------------

namespace {

// A paint device that lays text out like any other and records where each
// text item lands, drawing nothing.
class OriginEngine : public QPaintEngine {
public:
    OriginEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& p, const QTextItem&) override { origins.push_back(p); }
    Type type() const override { return QPaintEngine::User; }
    std::vector<QPointF> origins;
};

class OriginDevice : public QPaintDevice {
public:
    OriginDevice(int dpi_x, int dpi_y, qreal dpr) : _dpi_x(dpi_x), _dpi_y(dpi_y), _dpr(dpr) {}
    QPaintEngine* paintEngine() const override { return &_engine; }
    OriginEngine& engine() { return _engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
        case PdmHeight:
            return 1 << 20;
        case PdmWidthMM:
        case PdmHeightMM:
            return (1 << 20) * 254 / (10 * std::max(1, _dpi_x));
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return _dpi_x;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return _dpi_y;
        case PdmDevicePixelRatio:
            return int(_dpr);
        case PdmDevicePixelRatioScaled:
            return int(_dpr * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int _dpi_x, _dpi_y;
    qreal _dpr;
    mutable OriginEngine _engine;
};

}  // namespace

namespace {
std::atomic<long long> g_laid_out{0};
}  // namespace

long long texts_laid_out()
{
    return g_laid_out.load(std::memory_order_relaxed);
}

PlacedText place_text(const QFont& font, const QRectF& rect, int flags, const QString& text, int dpi_x, int dpi_y,
                      qreal dpr)
{
    g_laid_out.fetch_add(1, std::memory_order_relaxed);
    PlacedText placed;
    if (text.isEmpty()) {
        placed.ok = true;
        return placed;
    }
    OriginDevice device(dpi_x, dpi_y, dpr);
    {
        QPainter p(&device);
        p.setFont(font);
        p.drawText(rect, flags, text);
    }
    const auto& origins = device.engine().origins;
    QTextLayout layout(text, font, &device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid() || origins.empty()) {
        layout.endLayout();
        return placed;
    }
    line.setLineWidth(1e6);
    layout.endLayout();
    if (layout.lineCount() != 1)
        return placed;
    // The line's first item starts at x 0 with its baseline at the ascent.
    const QPointF shift = origins.front() - QPointF(line.x(), line.y() + line.ascent());
    for (QGlyphRun run : layout.glyphRuns()) {
        const QRectF ink = run.boundingRect().translated(shift);  // kept from the layout's coordinates
        QList<QPointF> pos = run.positions();
        for (QPointF& q : pos)
            q += shift;
        run.setPositions(pos);
        run.setBoundingRect(ink);
        placed.ink |= ink;
        placed.runs.push_back(run);
    }
    placed.ok = true;
    return placed;
}

NumberPlacer::NumberPlacer(const QFont& font, const QRectF& rect, int flags, int dpi_x, int dpi_y, qreal dpr)
    : _font(font), _rect(rect), _flags(flags), _dpi_x(dpi_x), _dpi_y(dpi_y), _dpr(dpr)
{
}

PlacedText NumberPlacer::_lay_out(const QString& text) const
{
    return place_text(_font, _rect, _flags, text, _dpi_x, _dpi_y, _dpr);
}

namespace {

const QString NUMBER_CHARS = QStringLiteral("0123456789.-+");

QString zeroed(const QString& text)
{
    QString key = text;
    for (QChar& c : key)
        if (c.unicode() >= '0' && c.unicode() <= '9')
            c = QLatin1Char('0');
    return key;
}

// One glyph per character in one run: what substituting glyphs needs.
bool one_glyph_per_char(const PlacedText& p, qsizetype chars)
{
    return p.ok && p.runs.size() == 1 && p.runs.front().glyphIndexes().size() == chars;
}

}  // namespace

bool NumberPlacer::assembles()
{
    if (_checked)
        return _checked > 0;
    _checked = -1;
    // Every ordered pair of the characters a number is made of, laid out as
    // it is and with its digits zeroed: equal positions mean equal advances
    // and no kerning between them.
    QString all;
    for (QChar a : NUMBER_CHARS)
        for (QChar b : NUMBER_CHARS)
            all += QString(a) + b;
    const PlacedText real = _lay_out(all), zero = _lay_out(zeroed(all));
    if (!one_glyph_per_char(real, all.size()) || !one_glyph_per_char(zero, all.size()))
        return false;
    const QGlyphRun& r = real.runs.front();
    const QGlyphRun& z = zero.runs.front();
    if (r.rawFont() != z.rawFont() || r.positions() != z.positions())
        return false;
    const QList<quint32> glyphs = r.glyphIndexes();
    for (int d = 0; d < 10; ++d)
        _digit_glyph[d] = glyphs[qsizetype(2 * d + 1)];  // the pair "0d" of the first row
    _checked = 1;
    return true;
}

PlacedText NumberPlacer::place(const QString& text)
{
    const bool number = !text.isEmpty() &&
                        std::all_of(text.begin(), text.end(), [](QChar c) { return NUMBER_CHARS.contains(c); });
    if (!number || !assembles())
        return _lay_out(text);
    const QString key = zeroed(text);
    auto it = _shapes.find(key);
    if (it == _shapes.end()) {
        if (_shapes.size() >= 64)
            _shapes.clear();
        it = _shapes.insert(key, _lay_out(key));
    }
    if (!one_glyph_per_char(*it, text.size()))
        return _lay_out(text);
    // The shape's run with each zero's glyph replaced by the digit's: the
    // same advances, so the same positions and the same line box.
    PlacedText placed = *it;
    QGlyphRun& run = placed.runs.front();
    QList<quint32> glyphs = run.glyphIndexes();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (c >= '0' && c <= '9')
            glyphs[i] = _digit_glyph[c - '0'];
    }
    run.setGlyphIndexes(glyphs);
    return placed;
}

namespace {

struct GlyphMask {
    QImage coverage;  // Format_Alpha8
    QPoint offset;    // from the pen's whole device pixel
    std::vector<int> x0, x1;  // per row, the columns with ink; x1 < x0 for none
};

// Glyph coverage of one font and pixel ratio, by glyph and phase.
struct GlyphSet {
    QRawFont font;
    qreal dpr = 1;
    QHash<quint64, GlyphMask> masks;

    const GlyphMask& get(quint32 glyph, QPointF phase)
    {
        const quint64 key = (quint64(glyph) << 16) | (quint64(std::lround(phase.x() * 64)) << 8) |
                            quint64(std::lround(phase.y() * 64));
        auto it = masks.find(key);
        if (it != masks.end())
            return *it;
        const QRectF br = font.boundingRect(glyph);
        const QPoint o(int(std::floor(phase.x() + br.left() * dpr)) - 2, int(std::floor(phase.y() + br.top() * dpr)) - 2);
        const QPoint e(int(std::ceil(phase.x() + br.right() * dpr)) + 2, int(std::ceil(phase.y() + br.bottom() * dpr)) + 2);
        // Drawn by Qt in opaque white on transparent: each pixel's alpha is
        // the coverage Qt blends any ink with.
        QImage img(std::max(1, e.x() - o.x()), std::max(1, e.y() - o.y()), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        img.setDevicePixelRatio(dpr);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::white);
            QGlyphRun one;
            one.setRawFont(font);
            one.setGlyphIndexes({glyph});
            one.setPositions({QPointF((phase.x() - o.x()) / dpr, (phase.y() - o.y()) / dpr)});
            p.drawGlyphRun(QPointF(0, 0), one);
        }
        img.setDevicePixelRatio(1);
        GlyphMask mask{img.convertToFormat(QImage::Format_Alpha8), o, std::vector<int>(size_t(img.height()), img.width()),
                       std::vector<int>(size_t(img.height()), -1)};
        for (int y = 0; y < img.height(); ++y) {
            const uchar* row = mask.coverage.constScanLine(y);
            for (int x = 0; x < img.width(); ++x) {
                if (row[x]) {
                    mask.x0[size_t(y)] = std::min(mask.x0[size_t(y)], x);
                    mask.x1[size_t(y)] = x;
                }
            }
        }
        return *masks.insert(key, std::move(mask));
    }
};

// Shared by every widget: a few fonts and pixel ratios at most.
GlyphSet& glyph_set(const QRawFont& font, qreal dpr)
{
    static std::vector<std::unique_ptr<GlyphSet>> sets;
    for (const auto& set : sets)
        if (set->dpr == dpr && set->font == font)
            return *set;
    if (sets.size() >= 16)  // sizes come and go with resizes: forget the oldest
        sets.erase(sets.begin());
    auto set = std::make_unique<GlyphSet>();
    set->font = font;
    set->dpr = dpr;
    sets.push_back(std::move(set));
    return *sets.back();
}

// d[i] = ink at coverage c[i] over d[i]: unchanged where c is 0, the ink
// where c is 255 and the ink opaque. Branch-free, so it vectorises.
__attribute__((AVX2_CLONES optimize("O3"))) void mask_run(quint32* d, const uchar* c, int n,
                                                                                 quint32 ink)
{
    const U32x4 colour = U32x4{} + ink;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        store4(d + i, src_over4(load4(d + i), byte_mul4(colour, per_channel(load_weights4(c + i)))));
    for (; i < n; ++i)
        d[i] = src_over(d[i], byte_mul(ink, c[i]));
}

// Blends `mask` placed with its top-left at `at` in `ink` (premultiplied)
// over `to`, within `clip`.
void blend_mask(const Canvas& to, const GlyphMask& mask, QPoint at, quint32 ink, const QRect& clip)
{
    const QRect r = clip & QRect(at, mask.coverage.size());
    if (r.isEmpty())
        return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const size_t row = size_t(y - at.y());
        const int a = std::max(r.left(), at.x() + mask.x0[row]), b = std::min(r.right(), at.x() + mask.x1[row]);
        if (b < a)
            continue;
        mask_run(to.row(y) + a, mask.coverage.constScanLine(int(row)) + (a - at.x()), b - a + 1, ink);
    }
}

}  // namespace

void draw_glyphs(const Canvas& to, const PlacedText& text, QRgb ink, qreal dpr, const QRect& clip)
{
    const quint32 premul = qPremultiply(ink);
    for (const QGlyphRun& run : text.runs) {
        GlyphSet& set = glyph_set(run.rawFont(), dpr);
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> pos = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QPointF d = pos[i] * dpr;
            const QPoint whole(int(std::floor(d.x())), int(std::floor(d.y())));
            const GlyphMask& gm = set.get(glyphs[i], d - QPointF(whole));
            blend_mask(to, gm, whole + gm.offset, premul, clip);
        }
    }
}

QRect glyph_bounds(const PlacedText& text, qreal dpr)
{
    if (text.ink.isEmpty())
        return QRect();
    const QRectF d(text.ink.topLeft() * dpr, text.ink.size() * dpr);
    return d.toAlignedRect().adjusted(-3, -3, 3, 3);
}

QRect changed_glyph_bounds(const PlacedText& a, const PlacedText& b, qreal dpr)
{
    struct Placed {
        QRawFont font;
        quint32 glyph;
        QPointF pos;
    };
    auto placed = [](const PlacedText& text) {
        std::vector<Placed> out;
        for (const QGlyphRun& run : text.runs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> pos = run.positions();
            for (qsizetype i = 0; i < glyphs.size(); ++i)
                out.push_back({run.rawFont(), glyphs[i], pos[i]});
        }
        return out;
    };
    const std::vector<Placed> pa = placed(a), pb = placed(b);
    QRect r;
    auto add_missing = [&](const std::vector<Placed>& from, const std::vector<Placed>& in) {
        for (const Placed& g : from) {
            const bool same = std::any_of(in.begin(), in.end(), [&](const Placed& h) {
                return h.glyph == g.glyph && h.pos == g.pos && h.font == g.font;
            });
            if (same)
                continue;
            const QRectF br = g.font.boundingRect(g.glyph).translated(g.pos);
            r |= QRectF(br.topLeft() * dpr, br.size() * dpr).toAlignedRect().adjusted(-3, -3, 3, 3);
        }
    };
    add_missing(pa, pb);
    add_missing(pb, pa);
    return r;
}

}  // namespace paintcache
