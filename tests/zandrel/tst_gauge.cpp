// Arc gauge: value maths, animation and blinking, gradient, rendering.
#include "support/testenv.h"

#include "zandrel/animclock.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/numtext.h"

#include <QBackingStore>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QTimer>

#include <cmath>
#include <limits>
#include <map>

namespace {

QImage render(Gauge& g, qreal dpr = 1)
{
    QImage img((QSizeF(g.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    g.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// The gauge's face painted the plain way, stroke by stroke in the specified
// order, from the gauge's public state: what the cached layers, the ring and
// the glyph images must reproduce. The arc shows where the animation is,
// the number the value.
QImage reference(const Gauge& g, const Config& cfg, qreal dpr)
{
    QImage img((QSizeF(g.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    const double w = g.width(), h = g.height();
    const double pad = 28 / 2.0 + 2, diameter = std::min(w, h) - 2 * pad;
    if (diameter <= 0)
        return img;
    const double r = diameter / 2, cx = w / 2, cy = h / 2, ir = r - 13 - 8;
    const QRectF arc(cx - r, cy - r, diameter, diameter);
    auto colour = [&](const char* key) { return QColor::fromString(cfg.get(QLatin1String(key)).to_text()); };
    auto pen = [](const QColor& c, double width) {
        QPen p(c, width);
        p.setCapStyle(Qt::RoundCap);
        return p;
    };
    auto font = [](const char* family, double size, bool bold, bool spaced) {
        QFont f(QString::fromLatin1(family));
        f.setBold(bold);
        f.setPointSize(int(size));
        if (spaced)
            f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        return f;
    };
    const QRectF number(cx - ir, cy - 0.62 * ir, 2 * ir, 0.58 * ir);
    const QRectF unit(cx - ir, cy + 0.06 * ir, 2 * ir, 0.32 * ir);
    const QRectF title(cx - ir, cy + 0.4 * ir, 2 * ir, 0.4 * ir);
    const QFont number_font = font("Roboto Mono", std::max(12.0, std::floor(0.4 * ir)), true, false);
    // The title at its design size where it clears the glow's inner edge by
    // 2 px on both sides, else without letter spacing and smaller, in half
    // points down to 6.
    QFont title_font = font("Inter", std::max(8.0, std::floor(0.16 * ir)), true, true);
    const auto title_clear = [&](const QFont& f) {
        const QFontMetricsF fm(f);
        const double lowest = title.center().y() + (fm.ascent() - fm.descent()) / 2 + 1 - cy;
        const double inner = r - 14 - 2;
        return lowest < inner && fm.horizontalAdvance(g.title.toUpper()) / 2 <= std::sqrt(inner * inner - lowest * lowest);
    };
    if (!title_clear(title_font)) {
        title_font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        while (title_font.pointSizeF() > 6 && !title_clear(title_font))
            title_font.setPointSizeF(std::max(6.0, title_font.pointSizeF() - 0.5));
    }

    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(g.is_unavailable() ? QColor("#2e2a48") : colour("track_color"), 13));
    p.drawArc(arc, 225 * 16, -270 * 16);
    p.setPen(QPen(colour("tick_color"), 1.5));
    for (int i = 0; i <= 8; ++i) {
        const double a = (225 - i / 8.0 * 270) * M_PI / 180;
        p.drawLine(QPointF(cx + (r - 2) * std::cos(a), cy - (r - 2) * std::sin(a)),
                   QPointF(cx + (r - 11) * std::cos(a), cy - (r - 11) * std::sin(a)));
    }
    double span = g.hi - g.lo;
    if (span == 0)
        span = 1;
    const double ratio = std::clamp((g.shown() - g.lo) / span, 0.0, 1.0);
    const QColor c = gauge::color_at(g._gradient_stops, ratio);
    if (!g.is_unavailable() && ratio > 0.01 && g.arcs_lit()) {
        QColor glow = c;
        glow.setAlpha(40);
        p.setPen(pen(glow, 28));
        p.drawArc(arc, 225 * 16, int(-ratio * 270 * 16));
        p.setPen(pen(c, 13));
        p.drawArc(arc, 225 * 16, int(-ratio * 270 * 16));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour("inner_color"));
    p.drawEllipse(QPointF(cx, cy), ir, ir);
    if (g.is_unavailable()) {
        p.setFont(number_font);
        p.setPen(QColor("#3a3555"));
        p.drawText(number, Qt::AlignCenter, QStringLiteral("—"));
    } else {
        p.setFont(number_font);
        p.setPen(QColor("#eeeeff"));
        p.drawText(number, Qt::AlignCenter, numtext::fixed(g.shown(), g.decimals));
        QColor ink = c;
        ink.setAlpha(220);
        p.setFont(font("Inter", std::max(8.0, std::floor(0.18 * ir)), false, true));
        p.setPen(ink);
        p.drawText(unit, Qt::AlignCenter, g.unit);
    }
    p.setFont(title_font);
    p.setPen(g.is_unavailable() ? QColor("#3a3555") : QColor("#ffffff"));
    p.drawText(title, Qt::AlignCenter, g.title.toUpper());
    return img;
}

// A parent with a look of its own, so a background taken from the wrong place
// or at the wrong time shows: a diagonal gradient and a bar across it.
class Backdrop : public QWidget {
public:
    QColor from{"#203048"}, to{"#482030"};
    static void paint(QPainter& p, const QRect& rect, const QColor& from, const QColor& to)
    {
        QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        p.fillRect(rect, gradient);
        p.fillRect(QRect(rect.left() + 10, rect.top() + 20, 140, 30), QColor("#e0e0e0"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paint(p, rect(), from, to);
    }
};

// What a gauge inside `backdrop` should show: the backdrop's look under its
// rect with the plain painting over it.
QImage reference_in(const Backdrop& backdrop, const Gauge& g, const Config& cfg, qreal dpr);

// Largest channel difference, and how many pixels differ by more than `loose`.
struct Diff {
    int max = 0;
    int over = 0;
};
Diff compare(const QImage& a, const QImage& b, int loose)
{
    Diff d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int m = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            d.max = std::max(d.max, m);
            d.over += m > loose;
        }
    }
    return d;
}

QImage reference_in(const Backdrop& backdrop, const Gauge& g, const Config& cfg, qreal dpr)
{
    QImage img((QSizeF(g.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    p.translate(-g.mapTo(&backdrop, QPoint(0, 0)));
    Backdrop::paint(p, backdrop.rect(), backdrop.from, backdrop.to);
    p.resetTransform();
    p.drawImage(0, 0, reference(g, cfg, dpr));
    return img;
}

// The fast painter against the reference: anti-aliased edges may differ by a
// few levels (the ring and the caps are rasterised separately from the
// stroke), nothing may differ by much. A gauge inside a backdrop shows the
// backdrop in its corners.
void expect_matches_reference(Gauge& g, const Config& cfg, qreal dpr = 1, const Backdrop* backdrop = nullptr)
{
    const QImage fast = render(g, dpr), ref = backdrop ? reference_in(*backdrop, g, cfg, dpr) : reference(g, cfg, dpr);
    const Diff d = compare(fast, ref, 24);
    const int pixels = fast.width() * fast.height();
    QVERIFY2(d.max <= 96 && d.over * 400 <= pixels,
             qPrintable(QString("max difference %1, %2 of %3 pixels beyond 24").arg(d.max).arg(d.over).arg(pixels)));
}

// Runs the animation until the gauge rests (bounded).
void settle(Gauge& g)
{
    for (int i = 0; i < 500 && g.animating(); ++i)
        g._tick();
}

int count_colour(const QImage& img, const QRect& area, QRgb rgb)
{
    int n = 0;
    const QRect r = area & img.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (img.pixel(x, y) & 0xffffff) == (rgb & 0xffffff) && qAlpha(img.pixel(x, y)) == 255;
    return n;
}

// Counts a widget's paint events and the area they cover.
struct PaintCounter : QObject {
    int paints = 0;
    qint64 area = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                area += qint64(r.width()) * r.height();
        }
        return false;
    }
};

// A temperature gauge of 300×300 at (23, 17) in `window`, which is shown.
Gauge* temperature_in(Backdrop& window, Config& cfg)
{
    auto* g = new Gauge("CPU Temp", "°C", 0, 100, "#ff4060", cfg, 60.0, 80.0, 0, 90.0, &window);
    window.resize(340, 330);
    g->setGeometry(23, 17, 300, 300);
    window.show();
    return g;
}

// What `window`'s backing store holds under `w`.
QImage stored(QWidget& window, const QWidget& w)
{
    const auto* img = static_cast<QImage*>(window.backingStore()->paintDevice());
    return img->copy(w.geometry()).convertToFormat(QImage::Format_ARGB32);
}

// A shown 300×300 gauge resting at `value`.
void shown_at_rest(Gauge& g, double value)
{
    g.resize(300, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g, testenv::HANG_MS));
    g.set_value(value);
    settle(g);
    QCoreApplication::processEvents();
}

}  // namespace

class TestGauge : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        testenv::fresh();
        gauge::color_from_text = gauge::plain_color;
        gauge::VALUE_INK.reset();
    }

    void clamping_data()
    {
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("target");
        QTest::newRow("above") << 150.0 << 100.0;
        QTest::newRow("below") << -5.0 << 0.0;
        QTest::newRow("inside") << 42.5 << 42.5;
        QTest::newRow("nan keeps the last target") << std::nan("") << 30.0;
        QTest::newRow("+inf keeps the last target") << std::numeric_limits<double>::infinity() << 30.0;
        QTest::newRow("-inf keeps the last target") << -std::numeric_limits<double>::infinity() << 30.0;
    }
    void clamping()
    {
        QFETCH(double, input);
        QFETCH(double, target);
        Config cfg;
        Gauge g("CPU Usage", "%", 0, 100, "#39ff14", cfg, 85.0, 95.0);
        g.set_value(30);
        g.set_value(input);
        QCOMPARE(g.target(), target);
    }

    void easing_and_rest()
    {
        Config cfg;
        Gauge g("CPU Usage", "%", 0, 100, "#39ff14", cfg);
        QVERIFY(!g.animating());  // a new gauge rests
        g.set_value(50);
        QVERIFY(g.animating());
        g._tick();
        QCOMPARE(g.shown(), 7.0);
        g._tick();
        QVERIFY(std::abs(g.shown() - 13.02) < 1e-9);
        settle(g);
        QVERIFY(!g.animating());
        QCOMPARE(g.shown(), 50.0);  // the last step lands on the value
        // A value within a step's reach is reached by the next tick.
        g.set_value(50.01);
        QVERIFY(g.animating());
        g._tick();
        QCOMPARE(g.shown(), 50.01);
        QVERIFY(!g.animating());
        g.set_value(80);
        QVERIFY(g.animating());
    }

    // A gauge at rest shows its value, rounded: RAM at 15.5 % reads 16
    // (half to even), never the 15 of an animation that stopped short.
    void at_rest_shows_its_value()
    {
        Config cfg;
        Gauge g("RAM Usage", "%", 0, 100, "#39ff14", cfg);
        shown_at_rest(g, 15.5);
        QVERIFY(!g.animating());
        QCOMPARE(g.shown(), 15.5);
        QCOMPARE(numtext::fixed(g.shown(), g.decimals), QStringLiteral("16"));
        expect_matches_reference(g, cfg);
    }

    // The last ticks of a glide move the arc by less than Qt's angle step and
    // leave the number alone: they paint nothing.
    void invisible_ticks_do_not_repaint()
    {
        Config cfg;
        Gauge g("CPU Usage", "%", 0, 100, "#39ff14", cfg);
        shown_at_rest(g, 50);
        PaintCounter counter;
        g.installEventFilter(&counter);
        const double from = g.shown();
        g.set_value(from + 0.1);
        int ticks = 0;
        while (g.animating() && ticks < 100) {
            g._tick();
            ++ticks;
            QCoreApplication::processEvents();
        }
        QVERIFY(g.shown() > from);
        QVERIFY(ticks >= 5);
        QVERIFY2(counter.paints < ticks, qPrintable(QString("%1 paints for %2 ticks").arg(counter.paints).arg(ticks)));

        // A visible step still paints.
        counter.paints = 0;
        g.set_value(80);
        g._tick();
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 1);
    }

    void conversion()
    {
        Config cfg;
        Gauge g("CPU Temp", "°F", 32, 212, "#ff4060", cfg);
        g.set_input_conversion([](double c) { return c * 9 / 5 + 32; });
        g.set_value(100);
        QCOMPARE(g.target(), 212.0);
        g.set_value(500);
        QCOMPARE(g.target(), 212.0);
    }

    void blink_cycle()
    {
        Config cfg;
        Gauge g("CPU Temp", "°C", 0, 100, "#ff4060", cfg, gauge::TEMP_WARM, gauge::TEMP_HOT, 0, gauge::TEMP_CRIT);
        g.set_value(92);
        for (int i = 0; i < 300 && std::abs(g.target() - g.shown()) > 0.02; ++i)
            g._tick();
        // Align to the start of a cycle, then record two cycles.
        while (g.blink_frame() != 0)
            g._tick();
        QString pattern;
        for (int i = 0; i < 80; ++i) {
            g._tick();
            pattern += g.arcs_lit() ? 'L' : 'D';
        }
        const QString cycle = QString(25, 'L') + QString(14, 'D') + 'L';
        QCOMPARE(pattern, cycle + cycle);
        QVERIFY(g.animating());  // blinking keeps the timer running

        // Falling below the limit lights the arcs again and lets the gauge rest.
        g.set_value(85);
        settle(g);
        QVERIFY(g.arcs_lit());
        QVERIFY(!g.animating());

        // Just under the limit: lit, at rest.
        Gauge h("GPU Temp", "°C", 0, 100, "#ff7020", cfg, gauge::TEMP_WARM, gauge::TEMP_HOT, 0, gauge::TEMP_CRIT);
        h.set_value(89.99);
        settle(h);
        QVERIFY(h.arcs_lit());
        QVERIFY(!h.animating());
    }

    void stops_data()
    {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<QVariant>("warn");
        QTest::addColumn<QVariant>("crit");
        QTest::addColumn<QList<double>>("positions");
        QTest::newRow("warn 85 crit 95") << 0.0 << 100.0 << QVariant(85.0) << QVariant(95.0)
                                         << QList<double>{0.0, 0.25, 0.85, 0.90, 0.95};
        QTest::newRow("only warn: default") << 0.0 << 100.0 << QVariant(85.0) << QVariant()
                                            << QList<double>{0.0, 0.25, 0.65, 0.85, 1.0};
        QTest::newRow("hi equals lo: span 1") << 50.0 << 50.0 << QVariant(50.5) << QVariant(52.0)
                                              << QList<double>{0.0, 0.25, 0.5, 0.75, 1.0};
        QTest::newRow("thresholds outside the range") << 0.0 << 100.0 << QVariant(-10.0) << QVariant(150.0)
                                                      << QList<double>{0.0, 0.25, 0.0, 0.5, 1.0};
    }
    void stops()
    {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(QVariant, warn);
        QFETCH(QVariant, crit);
        QFETCH(QList<double>, positions);
        Config cfg;
        std::optional<double> w, c;
        if (warn.isValid())
            w = warn.toDouble();
        if (crit.isValid())
            c = crit.toDouble();
        Gauge g("T", "%", lo, hi, "#fff", cfg, w, c);
        QCOMPARE(int(g._gradient_stops.size()), positions.size());
        for (int i = 0; i < positions.size(); ++i)
            QVERIFY2(std::abs(g._gradient_stops[size_t(i)].pos - positions[i]) < 1e-12, qPrintable(QString::number(i)));
        const QStringList colours{"#00aaff", "#39ff14", "#ffd000", "#ff8800", "#ff2020"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(g._gradient_stops[size_t(i)].color, QColor(colours[i]));
        // No division by zero at paint time either: the face is the plain one.
        g.resize(200, 200);
        g.set_value(hi);
        settle(g);
        expect_matches_reference(g, cfg);
    }

    void hsv_blend_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("hue");  // expected hue fraction, -1 for grey
        QTest::addColumn<double>("value");
        QTest::newRow("short way over red") << QColor::fromHsvF(0.9f, 1, 1) << QColor::fromHsvF(0.1f, 1, 1) << 0.5
                                            << 0.0 << 1.0;
        QTest::newRow("red to blue goes through magenta")
            << QColor(255, 0, 0) << QColor(0, 0, 255) << 0.5 << 5.0 / 6.0 << 1.0;
        QTest::newRow("grey takes the other hue") << QColor(128, 128, 128) << QColor(0, 255, 0) << 0.5
                                                  << 1.0 / 3.0 << (128.0 / 255 + 1) / 2;
        QTest::newRow("both grey") << QColor(0, 0, 0) << QColor(255, 255, 255) << 0.5 << -1.0 << 0.5;
        QTest::newRow("t 0 is the first") << QColor(0, 170, 255) << QColor(57, 255, 20) << 0.0
                                          << double(QColor(0, 170, 255).hsvHueF()) << 1.0;
    }
    void hsv_blend()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, t);
        QFETCH(double, hue);
        QFETCH(double, value);
        const QColor c = gauge::hsv_blend(a, b, t);
        if (hue < 0)
            QVERIFY(c.hsvSaturationF() < 1e-3);
        else
            QVERIFY2(std::abs(c.hsvHueF() - hue) < 1e-3 || std::abs(c.hsvHueF() - hue) > 1 - 1e-3,
                     qPrintable(QString::number(c.hsvHueF())));
        QVERIFY(std::abs(c.valueF() - value) < 2e-3);
    }

    void colour_at()
    {
        const gauge::Stops stops = gauge::default_gradient();
        QCOMPARE(gauge::color_at(stops, -1), QColor("#00aaff"));
        QCOMPARE(gauge::color_at(stops, 0), QColor("#00aaff"));
        QCOMPARE(gauge::color_at(stops, 2), QColor("#ff2020"));
        QCOMPARE(gauge::color_at(stops, std::nan("")), QColor("#00aaff"));
        QCOMPARE(gauge::color_at(stops, 0.25).rgb(), QColor("#39ff14").rgb());
        const QColor mid = gauge::color_at(stops, 0.45);
        QVERIFY(mid.hsvHueF() < QColor("#39ff14").hsvHueF() && mid.hsvHueF() > QColor("#ffd000").hsvHueF());
        // Stops out of order: no pair brackets the ratio -> the last colour.
        const gauge::Stops odd{{0.0, QColor("#000080")}, {0.8, QColor("#008000")}, {0.2, QColor("#800000")},
                               {1.0, QColor("#808000")}};
        QCOMPARE(gauge::color_at(odd, 0.9).rgb(), gauge::hsv_blend(QColor("#800000"), QColor("#808000"), 0.875).rgb());
    }

    void render_value_and_faces()
    {
        Config cfg;
        Gauge g("CPU Usage", "%", 0, 100, "#39ff14", cfg, 85.0, 95.0);
        g.resize(300, 300);
        const QPoint top(125, 18);  // on the arc at 100°, between two ticks

        QImage img = render(g);
        QCOMPARE(QColor(img.pixel(top)), QColor("#332e55"));  // the track only

        g.set_value(100);
        settle(g);
        img = render(g);
        QCOMPARE(QColor(img.pixel(top)), QColor("#ff2020"));
        // The number is drawn in the near-white ink.
        QVERIFY(count_colour(img, QRect(80, 70, 140, 70), qRgb(0xee, 0xee, 0xff)) > 20);

        // A colour change in the store shows at the next paint (the cached
        // layer is rebuilt).
        cfg.set("inner_color", "#102030");
        img = render(g);
        QCOMPARE(QColor(img.pixel(150, 150)), QColor("#102030"));

        g.set_unavailable(true);
        g.set_value(10);
        QCOMPARE(g.target(), 100.0);
        g._tick();
        QVERIFY(!g.animating());
        img = render(g);
        QCOMPARE(QColor(img.pixel(top)), QColor("#2e2a48"));
        QVERIFY(count_colour(img, QRect(80, 70, 140, 70), qRgb(0x3a, 0x35, 0x55)) > 20);   // the dash
        QVERIFY(count_colour(img, QRect(80, 190, 140, 60), qRgb(0x3a, 0x35, 0x55)) > 20);  // the title
        QCOMPARE(count_colour(img, img.rect(), qRgb(0xee, 0xee, 0xff)), 0);

        g.set_unavailable(false);
        img = render(g);
        QCOMPARE(QColor(img.pixel(top)), QColor("#ff2020"));  // goes on from where it was
    }

    void too_small_draws_nothing()
    {
        Config cfg;
        Gauge g("T", "%", 0, 100, "#fff", cfg);
        g.setMinimumSize(0, 0);
        g.resize(16, 40);
        const QImage img = render(g);
        QCOMPARE(count_colour(img, img.rect(), 0), 0);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QCOMPARE(qAlpha(img.pixel(x, y)), 0);
    }

    // The fast painter (cached layers, ring, glyph images, partial
    // recomposition) shows what plain strokes show, for a table of states.
    void matches_reference_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("state");  // "", "dark" (blink phase), "unavailable"
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("in_parent");  // opaque, over the backdrop
        QTest::newRow("300 mid") << QSize(300, 300) << 1.0 << 50.0 << "" << "CPU Usage" << false;
        QTest::newRow("300 full, red") << QSize(300, 300) << 1.0 << 100.0 << "" << "CPU Usage" << false;
        QTest::newRow("short arc") << QSize(300, 300) << 1.0 << 1.5 << "" << "CPU Usage" << false;
        QTest::newRow("at zero") << QSize(300, 300) << 1.0 << 0.0 << "" << "CPU Usage" << false;
        QTest::newRow("140, title wider than the disc") << QSize(140, 140) << 1.0 << 97.0 << "" << "RAM Usage" << false;
        QTest::newRow("wide cell") << QSize(420, 260) << 1.0 << 63.0 << "" << "GPU VRAM" << false;
        QTest::newRow("blink, dark") << QSize(300, 300) << 1.0 << 95.0 << "dark" << "CPU Temp" << false;
        QTest::newRow("blink, lit") << QSize(300, 300) << 1.0 << 95.0 << "" << "CPU Temp" << false;
        QTest::newRow("unavailable") << QSize(300, 300) << 1.0 << 40.0 << "unavailable" << "GPU Temp" << false;
        QTest::newRow("dpr 2") << QSize(200, 200) << 2.0 << 73.0 << "" << "GPU Fan" << false;
        QTest::newRow("dpr 2, 140") << QSize(140, 140) << 2.0 << 88.0 << "" << "CPU Usage" << false;
        QTest::newRow("dpr 2, unavailable") << QSize(200, 200) << 2.0 << 0.0 << "unavailable" << "GPU VRAM" << false;
        QTest::newRow("in a parent") << QSize(300, 300) << 1.0 << 63.0 << "" << "CPU Usage" << true;
        QTest::newRow("in a parent, 140, full") << QSize(140, 140) << 1.0 << 100.0 << "" << "RAM Usage" << true;
        QTest::newRow("in a parent, dpr 2") << QSize(200, 200) << 2.0 << 37.0 << "" << "GPU Fan" << true;
        QTest::newRow("in a parent, unavailable") << QSize(300, 300) << 1.0 << 0.0 << "unavailable" << "GPU VRAM"
                                                  << true;
    }
    void matches_reference()
    {
        QFETCH(QSize, size);
        QFETCH(double, dpr);
        QFETCH(double, value);
        QFETCH(QString, state);
        QFETCH(QString, title);
        QFETCH(bool, in_parent);
        Config cfg;
        Backdrop backdrop;
        Gauge g(title, "%", 0, 100, "#39ff14", cfg, 80.0, 95.0, 0, 90.0, in_parent ? &backdrop : nullptr);
        backdrop.resize(size + QSize(60, 50));
        g.setGeometry(QRect(QPoint(37, 21), size));
        g.set_value(value);
        settle(g);  // a blinking gauge never settles: 500 steps leave it in a known phase
        if (state == "dark")
            while (g.arcs_lit())
                g._tick();
        else if (state != "unavailable")
            while (!g.arcs_lit())
                g._tick();
        if (state == "unavailable")
            g.set_unavailable(true);
        expect_matches_reference(g, cfg, dpr, in_parent ? &backdrop : nullptr);
    }

    // A face recomposed piece by piece over a glide, straight into the
    // window's backing store, ends as a face painted at once; the parent is
    // not painted under the frames.
    void partial_frames_add_up()
    {
        Config cfg;
        Backdrop window;
        Gauge* g = temperature_in(window, cfg);
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        QCoreApplication::processEvents();
        PaintCounter parent;
        window.installEventFilter(&parent);
        for (double v : {30.0, 85.0, 20.0, 1.5, 40.0, 93.0}) {  // near the start cap too
            g->set_value(v);
            for (int i = 0; i < 25; ++i) {  // part of the way: frames of a moving gauge
                g->_tick();
                QCoreApplication::sendPostedEvents();
            }
        }
        QCOMPARE(parent.paints, 0);
        QPaintDevice* device = window.backingStore()->paintDevice();
        QCOMPARE(device->devType(), int(QInternal::Image));
        const QImage shown = stored(window, *g);
        const QImage ref = reference_in(window, *g, cfg, 1).convertToFormat(QImage::Format_ARGB32);
        const Diff d = compare(shown, ref, 24);
        QVERIFY2(d.max <= 96 && d.over * 1000 <= 300 * 300, qPrintable(QString("%1 / %2").arg(d.max).arg(d.over)));
        // Frames that write only the pixels that changed leave nothing stale:
        // the same state painted whole is the same picture, pixel for pixel.
        g->update();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(compare(shown, stored(window, *g), 0).max, 0);
    }

    // The same for a fan gauge in rpm, whose numbers change in width.
    void partial_frames_add_up_rpm()
    {
        Config cfg;
        Backdrop window;
        auto* g = new Gauge("CPU Fan", "RPM", 0, 3000, "#60c0ff", cfg, std::nullopt, std::nullopt, 0, std::nullopt,
                            &window);
        window.resize(340, 330);
        g->setGeometry(23, 17, 250, 250);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        QCoreApplication::processEvents();
        for (double v : {1700.0, 1741.0, 980.0, 2987.0, 12.0, 1741.0}) {
            g->set_value(v);
            for (int i = 0; i < 90; ++i) {
                g->_tick();
                QCoreApplication::sendPostedEvents();
            }
            const QImage shown = stored(window, *g);
            g->update();
            QCoreApplication::sendPostedEvents();
            QCOMPARE(compare(shown, stored(window, *g), 0).max, 0);
        }
    }

    // While a value glides on, the arc keeps the colour it was painted in
    // until the value's colour has moved away by more than a few levels:
    // such a frame is not recomposed, and what stays on the screen differs
    // from the frame it stands for by less than one antialiasing step (Qt
    // places edges to 1/64 px: 255/64 levels). At rest the colour is exact.
    void held_colour_stays_within_an_antialiasing_step()
    {
        Config cfg;
        Backdrop window;
        Gauge* g = temperature_in(window, cfg);
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        g->set_value(30);
        settle(*g);
        QCoreApplication::processEvents();
        auto shown = [&] { return stored(window, *g); };
        // The same gauge stepped alike and painted once, at `ticks`: its
        // only paint shows the exact colour.
        auto exact = [&](int ticks) {
            Backdrop other;
            Gauge e("CPU Temp", "°C", 0, 100, "#ff4060", cfg, 60.0, 80.0, 0, 90.0, &other);
            other.resize(window.size());
            e.setGeometry(g->geometry());
            e.set_value(30);
            settle(e);
            e.set_value(36);
            for (int i = 0; i < ticks; ++i)
                e._tick();
            if (e.shown() != g->shown())
                return QImage();
            return render(e).convertToFormat(QImage::Format_ARGB32);
        };
        int held = 0, ticks = 0;
        g->set_value(36);
        while (g->animating() && ticks < 200) {
            g->_tick();
            ++ticks;
            QCoreApplication::sendPostedEvents();
            const QImage ref = exact(ticks);
            QVERIFY(!ref.isNull());
            const Diff d = compare(shown(), ref, 0);
            QVERIFY2(d.max < 4, qPrintable(QString("tick %1: %2 levels").arg(ticks).arg(d.max)));
            held += d.max > 0;
        }
        QVERIFY(!g->animating());
        QVERIFY2(held > 0, "no frame kept its colour");
        QCOMPARE(compare(shown(), exact(ticks), 0).max, 0);
    }

    // The glow, the widest stroke, stays inside the widget whatever its
    // shape: no hard edge where the widget ends.
    void glow_stays_inside_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(200, 320);
        QTest::newRow("wide") << QSize(320, 200);
        QTest::newRow("square 140") << QSize(140, 140);
    }
    void glow_stays_inside()
    {
        QFETCH(QSize, size);
        Config cfg;
        Gauge g("GPU Temp", "°C", 0, 100, "#ff7020", cfg);
        g.resize(size);
        g.set_value(100);
        settle(g);
        const QImage img = render(g);
        int edge_ink = 0;
        for (int x = 0; x < img.width(); ++x)
            edge_ink += qAlpha(img.pixel(x, 0)) + qAlpha(img.pixel(x, img.height() - 1));
        for (int y = 0; y < img.height(); ++y)
            edge_ink += qAlpha(img.pixel(0, y)) + qAlpha(img.pixel(img.width() - 1, y));
        QCOMPARE(edge_ink, 0);
        expect_matches_reference(g, cfg);
    }

    // A title lies whole inside the arcs' band at the smallest side a layout
    // may give and at the design size (it is drawn tighter or smaller where
    // its design size would meet the band): every pixel the title changes
    // keeps clear of the band's inner edge, where the arcs would cut it off.
    // The smallest side is small enough for three rows of gauges on an
    // 800 x 480 panel.
    void title_inside_the_track_data()
    {
        QTest::addColumn<QString>("title");
        for (const char* t : {"RAM Usage", "GPU USAGE", "CPU Temp", "GPU VRAM"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void title_inside_the_track()
    {
        QFETCH(QString, title);
        const int smallest = Gauge::smallest_legible_side(title);
        QVERIFY2(smallest <= 136, qPrintable(QString::number(smallest)));
        for (const int side : {smallest, 150}) {
            Config cfg;
            Gauge with(title, "%", 0, 100, "#ff7020", cfg);
            Gauge without(QString(), "%", 0, 100, "#ff7020", cfg);
            QImage img[2];
            int i = 0;
            for (Gauge* g : {&with, &without}) {
                g->setMinimumSize(0, 0);
                g->resize(side, side);
                g->set_value(0);
                settle(*g);
                img[i++] = render(*g);
            }
            QCOMPARE(img[0].size(), QSize(side, side));
            const double band = (side - 2 * Gauge::PAD) / 2 - Gauge::GLOW_W / 2;
            const QPointF centre(side / 2.0, side / 2.0);
            int inked = 0, at_band = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    if (img[0].pixel(x, y) != img[1].pixel(x, y)) {
                        ++inked;
                        if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > band - 1)
                            ++at_band;
                    }
            QVERIFY(inked > 0);
            QVERIFY2(at_band == 0, qPrintable(QStringLiteral("side %1: %2 px").arg(side).arg(at_band)));
        }
    }

    // An opaque gauge shows what its parent paints behind it: after the
    // parent's look changed and it repainted itself, after a move, and when
    // the gauge is too small to draw anything.
    void background_follows_the_parent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("parent's look changes") << "look";
        QTest::newRow("gauge moves") << "move";
        QTest::newRow("too small to draw") << "shrink";
    }
    void background_follows_the_parent()
    {
        QFETCH(QString, change);
        Config cfg;
        Backdrop window;
        auto* g = new Gauge("GPU Temp", "°C", 0, 100, "#ff7020", cfg, 60.0, 80.0, 0, 90.0, &window);
        window.resize(400, 360);
        g->setGeometry(20, 10, 300, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, testenv::HANG_MS));
        g->set_value(70);
        settle(*g);
        QCoreApplication::processEvents();
        if (change == "look") {
            window.from = QColor("#10a010");
            window.to = QColor("#a0a010");
            window.update();  // repaints the children over it whole
        } else if (change == "move") {
            g->move(75, 48);
        } else {
            g->setMinimumSize(0, 0);
            g->resize(16, 300);
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        const QImage store = *static_cast<QImage*>(window.backingStore()->paintDevice());
        const QImage shown = store.copy(g->geometry()).convertToFormat(QImage::Format_ARGB32);
        const QImage ref = reference_in(window, *g, cfg, 1).convertToFormat(QImage::Format_ARGB32);
        const Diff d = compare(shown, ref, 24);
        QVERIFY2(d.max <= 96 && d.over * 1000 <= g->width() * g->height(),
                 qPrintable(QString("%1 / %2").arg(d.max).arg(d.over)));
    }

    // The title is above the arcs: at 140 px the glow reaches the ends of the
    // title and must not tint them.
    void title_is_above_the_glow()
    {
        Config cfg;
        Gauge g("CPU Usage", "%", 0, 100, "#39ff14", cfg, 85.0, 95.0);
        g.resize(140, 140);
        const QRect title_band(0, 90, 140, 30);
        const int white_at_rest = count_colour(render(g), title_band, qRgb(255, 255, 255));
        g.set_value(100);
        settle(g);
        const int white_full = count_colour(render(g), title_band, qRgb(255, 255, 255));
        QVERIFY(white_at_rest > 20);
        QCOMPARE(white_full, white_at_rest);
    }

    // A moving gauge repaints the changed part of its face, not all of it.
    void frames_repaint_only_what_changed()
    {
        Config cfg;
        Gauge g("CPU Usage", "%", 0, 100, "#39ff14", cfg);
        shown_at_rest(g, 40);
        PaintCounter counter;
        g.installEventFilter(&counter);
        g.set_value(45);
        g._tick();
        QCoreApplication::sendPostedEvents();
        QVERIFY(counter.area > 0);
        QVERIFY2(counter.area < 300 * 300 / 2, qPrintable(QString::number(counter.area)));
    }

    // The clock sleeps through the frames that would show nothing new and
    // takes their steps when it wakes, with fewer wake-ups: on time, with
    // its timer firing early or a little late, and with the gauge's fields
    // changed while the clock sleeps (as a theme, a unit or a fan's
    // growing scale change them: the fields, update(), and a value after),
    // against a gauge stepped every frame on time: every wake-up shows the
    // frame whose time it is; in between, the sleeper shows that frame, or
    // the one before it for as long as its timer is late; it shows the same
    // frames in the same order, none skipped, none early.
    void clock_sleep_keeps_every_frame_data()
    {
        QTest::addColumn<int>("offset");  // ms the timer fires off a wait of several frames
        QTest::addColumn<int>("change");  // 0 none, 1 decimals, 2 scale and colours, then the value
        QTest::newRow("on time") << 0 << 0;
        QTest::newRow("1 ms early") << -1 << 0;
        QTest::newRow("7 ms early") << -7 << 0;
        QTest::newRow("15 ms early") << -15 << 0;
        QTest::newRow("40 ms early") << -40 << 0;
        QTest::newRow("1 ms late") << 1 << 0;
        QTest::newRow("decimals changed in a sleep") << 0 << 1;
        QTest::newRow("scale changed in a sleep, then a value") << 0 << 2;
        QTest::newRow("scale changed in a sleep, 7 ms early") << -7 << 2;
    }
    void clock_sleep_keeps_every_frame()
    {
        QFETCH(int, offset);
        QFETCH(int, change);
        Config cfg;
        Backdrop every, sleeper;
        Gauge* a = temperature_in(every, cfg);
        Gauge* b = temperature_in(sleeper, cfg);
        QVERIFY(QTest::qWaitForWindowExposed(&every, testenv::HANG_MS));
        QVERIFY(QTest::qWaitForWindowExposed(&sleeper, testenv::HANG_MS));
        qint64 t = 0;
        AnimationClock* clock = AnimationClock::of(b);
        clock->set_time([&] { return t; });
        const qint64 F = AnimationClock::INTERVAL_MS;
        // Readings half a frame after the reference's frame (or when it
        // rests): a glide, a small step whose tail the clock sleeps through,
        // the blink above 90 and back.
        std::map<qint64, double> values = {{0, 42}, {70 * F, 47}, {95 * F, 47.6}, {140 * F, 92}, {300 * F, 30}};
        auto hash = [](QWidget& window, const QWidget& g) {
            const QImage img = stored(window, g);
            return qHashBits(img.constBits(), size_t(img.sizeInBytes()));
        };
        std::vector<std::pair<qint64, size_t>> ref;  // the reference's frames: (from, image)
        std::vector<size_t> shown_ref, shown_sleeper;  // the frames each showed, in order
        auto note = [](std::vector<size_t>& seq, size_t h) {
            if (seq.empty() || seq.back() != h)
                seq.push_back(h);
        };
        qint64 planned = -1, fire_at = -1, changed_at = -1, ref_start = -1;
        int wakes = 0, early = 0, frames = 0;
        for (; t < 420 * F; ++t) {
            bool moved = false, woke = false;
            // The reference: a clock that steps every frame on time.
            if (!a->animating())
                ref_start = -1;
            else if (t > ref_start && (t - ref_start) % F == 0) {
                a->_tick();
                ++frames;
                moved = true;
            }
            if (clock->running() && t >= fire_at) {
                clock->wake();
                ++wakes;
                woke = true;
                if (clock->running() && clock->wakes_at() == planned)
                    fire_at = planned;  // the rest of a wait the timer cut short
            }
            const bool mid_frame = ref_start < 0 || (t - ref_start) % F == F / 2;
            if (mid_frame && !values.empty() && t >= values.begin()->first) {
                a->set_value(values.begin()->second);
                b->set_value(values.begin()->second);
                values.erase(values.begin());
                moved = true;
            }
            // A change of fields in the middle of the small step's sleep,
            // with frames slept through.
            const qint64 since = clock->wakes_at() - clock->frames_due() * F;
            if (change && changed_at < 0 && mid_frame && t > 95 * F && clock->frames_due() > 2 && t - since > 2 * F &&
                b->shown() != b->target()) {
                for (Gauge* g : {a, b}) {
                    if (change == 1) {
                        g->decimals = 2;
                    } else {
                        g->hi = 120;
                        g->_gradient_stops = g->_build_stops();
                    }
                    g->update();
                }
                if (change == 2) {
                    a->set_value(47.6);
                    b->set_value(47.6);
                }
                changed_at = t;
                moved = true;
            }
            if (ref_start < 0 && a->animating())
                ref_start = t;
            if (clock->running() && clock->wakes_at() != planned) {
                planned = clock->wakes_at();
                const bool sleep = clock->frames_due() > 1;
                fire_at = std::max(t + 1, planned + (sleep ? offset : 0));
                early += sleep && offset < 0;
            }
            if (!moved && !woke)
                continue;
            QCoreApplication::sendPostedEvents();
            const size_t ha = hash(every, *a), hb = hash(sleeper, *b);
            if (ref.empty() || ref.back().second != ha)
                ref.push_back({t, ha});
            note(shown_ref, ha);
            note(shown_sleeper, hb);
            // The frame whose time it is, or the one before it while a late
            // timer has not fired yet.
            const bool stale_ok = offset > 0 && !woke && ref.size() > 1 && t - ref.back().first < offset + F;
            QVERIFY2(hb == ha || (stale_ok && hb == ref[ref.size() - 2].second),
                     qPrintable(QStringLiteral("at %1 ms (frame %2)").arg(t).arg(t / F)));
        }
        QVERIFY(!a->animating() && !b->animating());
        QCOMPARE(shown_sleeper, shown_ref);
        QCOMPARE(b->shown(), a->shown());
        QVERIFY(change == 0 || changed_at > 0);  // the change came in a sleep
        QVERIFY(offset >= 0 || early > 0);
        QVERIFY2(wakes < frames * 3 / 4, qPrintable(QString("%1 wake-ups for %2 frames").arg(wakes).arg(frames)));
    }

    // One clock per window steps every moving gauge; no timer runs while all
    // of them rest.
    void one_clock_per_window()
    {
        Config cfg;
        QWidget window;
        auto* grid = new QGridLayout(&window);
        std::vector<Gauge*> gauges;
        for (int i = 0; i < 3; ++i) {
            gauges.push_back(new Gauge("T", "%", 0, 100, "#fff", cfg));
            grid->addWidget(gauges.back(), 0, i);
        }
        auto active_timers = [&] {
            int n = 0;
            for (QTimer* t : window.findChildren<QTimer*>())
                n += t->isActive();
            return n;
        };
        QCOMPARE(active_timers(), 0);
        gauges[0]->set_value(50);
        gauges[2]->set_value(70);
        AnimationClock* clock = AnimationClock::of(gauges[0]);
        QCOMPARE(clock, AnimationClock::of(&window));
        QCOMPARE(clock->members(), 2);
        QCOMPARE(active_timers(), 1);
        clock->frame();  // one frame steps both
        QCOMPARE(gauges[0]->shown(), 7.0);
        QCOMPARE(gauges[1]->shown(), 0.0);
        QCOMPARE(gauges[2]->shown(), 0.14 * 70);
        for (int i = 0; i < 500 && clock->running(); ++i)
            clock->frame();
        QCOMPARE(clock->members(), 0);
        QCOMPARE(active_timers(), 0);
        // The clock's own timer drives the glide in real time too.
        gauges[1]->set_value(30);
        QTRY_VERIFY(std::abs(gauges[1]->shown() - 30) <= 0.02);
        QTRY_COMPARE(active_timers(), 0);

        // A gauge built on its own and put into the window later follows the
        // window's clock.
        auto* late = new Gauge("T", "%", 0, 100, "#fff", cfg);
        late->set_value(80);
        QVERIFY(late->animating());
        grid->addWidget(late, 1, 0);
        QVERIFY(late->animating());
        QVERIFY(clock->has(late));
    }

    // Numbers are not laid out one by one: a fan gauge gliding over
    // hundreds of speeds in rpm lays out a few shapes, and each number is
    // placed exactly where laying it out places it.
    void numbers_from_digit_glyphs_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("decimals");
        QTest::newRow("300") << QSize(300, 300) << 1.0 << 0;
        QTest::newRow("140, one decimal") << QSize(140, 140) << 1.0 << 1;
        QTest::newRow("dpr 2") << QSize(200, 200) << 2.0 << 0;
    }
    void numbers_from_digit_glyphs()
    {
        QFETCH(QSize, size);
        QFETCH(double, dpr);
        QFETCH(int, decimals);
        Config cfg;
        Gauge g("CPU Fan", "rpm", 0, 3000, "#60c0ff", cfg, std::nullopt, std::nullopt, decimals);
        g.resize(size);
        render(g, dpr);  // the layers
        const long long before = paintcache::texts_laid_out();
        g.set_value(2987);
        int ticks = 0;
        for (; g.animating() && ticks < 500; ++ticks) {
            g._tick();
            render(g, dpr);
        }
        QVERIFY2(!g.animating(), qPrintable(QString("still gliding after %1 frames").arg(ticks)));
        const long long laid_out = paintcache::texts_laid_out() - before;
        QVERIFY2(laid_out <= 8, qPrintable(QString::number(laid_out)));
        expect_matches_reference(g, cfg, dpr);

        // The same placement as laying each text out, glyph for glyph.
        const double ir = (std::min(size.width(), size.height()) - 2 * Gauge::PAD) / 2 - Gauge::TRACK_W - 8;
        QFont font(QStringLiteral("Roboto Mono"));
        font.setBold(true);
        font.setPointSize(std::max(12, int(std::floor(0.4 * ir))));
        const QRectF rect(size.width() / 2.0 - ir, size.height() / 2.0 - 0.62 * ir, 2 * ir, 0.58 * ir);
        paintcache::NumberPlacer placer(font, rect, Qt::AlignCenter, g.logicalDpiX(), g.logicalDpiY(), dpr);
        QVERIFY(placer.assembles());
        for (const QString& text : {QString("0"), QString("7"), QString("42"), QString("1999"), QString("-3.5"),
                                    QString("100.0"), QString("86.4"), QString("2987")}) {
            const paintcache::PlacedText fast = placer.place(text);
            const paintcache::PlacedText slow =
                paintcache::place_text(font, rect, Qt::AlignCenter, text, g.logicalDpiX(), g.logicalDpiY(), dpr);
            QVERIFY(fast.ok && slow.ok);
            QCOMPARE(fast.ink, slow.ink);
            QCOMPARE(fast.runs.size(), slow.runs.size());
            for (qsizetype i = 0; i < fast.runs.size(); ++i) {
                QCOMPARE(fast.runs[i].glyphIndexes(), slow.runs[i].glyphIndexes());
                QCOMPARE(fast.runs[i].positions(), slow.runs[i].positions());
                QVERIFY(fast.runs[i].rawFont() == slow.runs[i].rawFont());
            }
        }
    }

    void value_ink()
    {
        Config cfg;
        Gauge g("GPU Temp", "°C", 0, 100, "#ff7020", cfg);
        g.resize(300, 300);
        g.set_value(20);
        settle(g);
        const QRgb green = qRgb(0, 200, 0);
        gauge::VALUE_INK = QStringLiteral("#00c800");
        gauge::color_from_text = [](const QString& text) {
            const QString low = text.toLower();
            if ((low == "#eeeeff" || low == "#ffffff") && gauge::VALUE_INK && !gauge::VALUE_INK->isEmpty())
                return gauge::plain_color(*gauge::VALUE_INK);
            return gauge::plain_color(text);
        };
        const QImage img = render(g);
        QVERIFY(count_colour(img, QRect(80, 70, 140, 70), green) > 20);   // number
        QVERIFY(count_colour(img, QRect(80, 190, 140, 60), green) > 20);  // title
        QCOMPARE(count_colour(img, QRect(80, 150, 140, 40), green), 0);   // unit keeps the arc colour
        QCOMPARE(count_colour(img, img.rect(), qRgb(0xee, 0xee, 0xff)), 0);
    }
};

ZANDREL_TEST_MAIN(TestGauge)
#include "tst_gauge.moc"
