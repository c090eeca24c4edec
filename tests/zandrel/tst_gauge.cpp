// Arc gauge: value maths, animation and blinking, gradient, rendering.
#include "support/testenv.h"

#include "zandrel/config.h"
#include "zandrel/gauge.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

QImage render(Gauge& g)
{
    QImage img(g.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    g.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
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
        QVERIFY(std::abs(g.shown() - 50) <= 0.02);
        QVERIFY(g.shown() != 50.0);  // stops near the target, not on it
        // A value within the rest band does not wake the timer.
        g.set_value(g.shown() + 0.01);
        QVERIFY(!g.animating());
        g.set_value(80);
        QVERIFY(g.animating());
    }

    // The last ticks of a glide move the arc by less than Qt's angle step and
    // leave the number alone: they paint nothing.
    void invisible_ticks_do_not_repaint()
    {
        Config cfg;
        Gauge g("CPU Usage", "%", 0, 100, "#39ff14", cfg);
        g.resize(300, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        g.set_value(50);
        settle(g);
        QCoreApplication::processEvents();
        struct Counter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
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
        // No division by zero at paint time either.
        g.resize(200, 200);
        g.set_value(hi);
        settle(g);
        render(g);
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
        const QPoint top(125, 10);  // on the arc at 100°, between two ticks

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
