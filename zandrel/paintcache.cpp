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
#include <cmath>
#include <cstring>
#include <numbers>

namespace paintcache {

void copy_rect(QImage& to, const QImage& from, const QRect& r0)
{
    const QRect r = r0 & to.rect() & from.rect();
    if (r.isEmpty())
        return;
    const size_t bytes = size_t(r.width()) * 4;
    uchar* d = to.bits();
    const uchar* s = from.constBits();
    const qsizetype dl = to.bytesPerLine(), sl = from.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(d + y * dl + r.left() * 4, s + y * sl + r.left() * 4, bytes);
}

namespace {

// Blends `layer` placed with its top-left at `at` over `to`, within `clip`.
void blend_at(QImage& to, const QImage& layer, QPoint at, const QRect& clip)
{
    const QRect r = clip & to.rect() & QRect(at, layer.size());
    if (r.isEmpty())
        return;
    uchar* bits = to.bits();
    const qsizetype bpl = to.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* d = reinterpret_cast<quint32*>(bits + y * bpl);
        const auto* s = reinterpret_cast<const quint32*>(layer.constScanLine(y - at.y())) - at.x();
        for (int x = r.left(); x <= r.right(); ++x) {
            const quint32 src = s[x];
            const quint32 a = src >> 24;
            if (a == 255)
                d[x] = src;
            else if (a != 0)
                d[x] = src_over(d[x], src);
        }
    }
}

}  // namespace

void Layer::scan()
{
    x0.assign(size_t(img.height()), img.width());
    x1.assign(size_t(img.height()), -1);
    int top = img.height(), bottom = -1, left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* s = reinterpret_cast<const quint32*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (s[x] >> 24) {
                x0[size_t(y)] = std::min(x0[size_t(y)], x);
                x1[size_t(y)] = x;
            }
        }
        if (x1[size_t(y)] >= 0) {
            top = std::min(top, y);
            bottom = y;
            left = std::min(left, x0[size_t(y)]);
            right = std::max(right, x1[size_t(y)]);
        }
    }
    ink = bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void blend_layer(QImage& to, const Layer& layer, const QRect& clip)
{
    const QRect r = clip & layer.ink & to.rect();
    if (r.isEmpty())
        return;
    uchar* bits = to.bits();
    const qsizetype bpl = to.bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const int a = std::max(r.left(), layer.x0[size_t(y)]), b = std::min(r.right(), layer.x1[size_t(y)]);
        if (b < a)
            continue;
        auto* d = reinterpret_cast<quint32*>(bits + y * bpl);
        const auto* s = reinterpret_cast<const quint32*>(layer.img.constScanLine(y));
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
            Ring::Span span{y, x, 0, int(ring->t.size()), 1e9f, -1e9f};
            for (; x < device.width() && o[x]; ++x) {
                double phi = std::atan2(cy - (y + 0.5), (x + 0.5) - cx) * 180.0 / std::numbers::pi;
                double t = std::fmod(k.start - phi, 360.0);
                if (t < 0)
                    t += 360;
                if (t >= 315)
                    t -= 360;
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
    return ring;
}

}  // namespace

std::shared_ptr<const Ring> ring(QSize size, qreal dpr, QPointF centre, double radius, double wide_width,
                                 double narrow_width, double start_deg)
{
    // A handful of sizes live at once (one per gauge size of a window).
    static QMutex mutex;
    static std::vector<std::pair<RingKey, std::shared_ptr<Ring>>> cache;
    const RingKey key{size, dpr, centre, radius, wide_width, narrow_width, start_deg};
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

__attribute__((target_clones("avx2", "default"), optimize("O3"))) void arc_run(quint32* d, const float* t, const quint8* outer,
                                                                const quint8* inner, int n, float span, quint32 wide,
                                                                quint32 narrow)
{
    for (int i = 0; i < n; ++i) {
        const quint32 in = quint32(t[i] >= 0.f) & quint32(t[i] <= span);
        quint32 px = d[i];
        px = src_over(px, byte_mul(wide, outer[i] * in));
        px = src_over(px, byte_mul(narrow, inner[i] * in));
        d[i] = px;
    }
}

double disc_coverage(double px, double py, double cx, double cy, double r)
{
    const double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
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

PlacedText place_text(const QFont& font, const QRectF& rect, int flags, const QString& text, int dpi_x, int dpi_y,
                      qreal dpr)
{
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

namespace {

struct GlyphImage {
    QImage img;
    QPoint offset;  // from the pen's whole device pixel
};

// Glyph images of one font, ink and pixel ratio, by glyph and phase.
struct GlyphSet {
    QRawFont font;
    QRgb ink = 0;
    qreal dpr = 1;
    QHash<quint64, GlyphImage> images;

    const GlyphImage& get(quint32 glyph, QPointF phase)
    {
        const quint64 key = (quint64(glyph) << 16) | (quint64(std::lround(phase.x() * 64)) << 8) |
                            quint64(std::lround(phase.y() * 64));
        auto it = images.find(key);
        if (it != images.end())
            return *it;
        const QRectF br = font.boundingRect(glyph);
        const QPoint o(int(std::floor(phase.x() + br.left() * dpr)) - 2, int(std::floor(phase.y() + br.top() * dpr)) - 2);
        const QPoint e(int(std::ceil(phase.x() + br.right() * dpr)) + 2, int(std::ceil(phase.y() + br.bottom() * dpr)) + 2);
        GlyphImage gi;
        gi.offset = o;
        gi.img = QImage(std::max(1, e.x() - o.x()), std::max(1, e.y() - o.y()), QImage::Format_ARGB32_Premultiplied);
        gi.img.fill(Qt::transparent);
        gi.img.setDevicePixelRatio(dpr);
        {
            QPainter p(&gi.img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor::fromRgba(ink));
            QGlyphRun one;
            one.setRawFont(font);
            one.setGlyphIndexes({glyph});
            one.setPositions({QPointF((phase.x() - o.x()) / dpr, (phase.y() - o.y()) / dpr)});
            p.drawGlyphRun(QPointF(0, 0), one);
        }
        gi.img.setDevicePixelRatio(1);
        return *images.insert(key, gi);
    }
};

QString font_key(const QRawFont& f)
{
    return f.familyName() + QLatin1Char('|') + f.styleName() + QLatin1Char('|') + QString::number(f.pixelSize()) +
           QLatin1Char('|') + QString::number(f.weight()) + QLatin1Char('|') + QString::number(int(f.style()));
}

// Shared by every widget: a few fonts, inks and pixel ratios at most.
GlyphSet& glyph_set(const QRawFont& font, QRgb ink, qreal dpr)
{
    static std::vector<std::unique_ptr<GlyphSet>> sets;
    static std::vector<QString> keys;
    const QString key = font_key(font) + QLatin1Char('|') + QString::number(ink) + QLatin1Char('|') +
                        QString::number(dpr);
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return *sets[i];
    if (sets.size() >= 16) {  // sizes come and go with resizes: forget the oldest
        sets.erase(sets.begin());
        keys.erase(keys.begin());
    }
    auto set = std::make_unique<GlyphSet>();
    set->font = font;
    set->ink = ink;
    set->dpr = dpr;
    sets.push_back(std::move(set));
    keys.push_back(key);
    return *sets.back();
}

}  // namespace

void draw_glyphs(QImage& to, const PlacedText& text, QRgb ink, qreal dpr, const QRect& clip)
{
    for (const QGlyphRun& run : text.runs) {
        GlyphSet& set = glyph_set(run.rawFont(), ink, dpr);
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> pos = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QPointF d = pos[i] * dpr;
            const QPoint whole(int(std::floor(d.x())), int(std::floor(d.y())));
            const GlyphImage& gi = set.get(glyphs[i], d - QPointF(whole));
            blend_at(to, gi.img, whole + gi.offset, clip);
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

}  // namespace paintcache
