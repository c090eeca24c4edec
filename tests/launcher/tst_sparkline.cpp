// The status band's frame-rate graph.
#include "support/testenv.h"

#include "launcher/sparkline.h"

#include <QImage>
#include <QPainter>

namespace {

// Whether anything was painted (the widget has no background).
bool paints_anything(QWidget& w)
{
    // Starts fully transparent, so a pixel with any alpha afterwards can only come from the
    // widget's own painting.
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground: with the window background drawn too, even an
    // empty graph would count as painted.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return true;
    return false;
}

}  // namespace

class TestSparkline : public QObject {
    Q_OBJECT
private slots:
    void ring_keeps_the_last_120()
    {
        Sparkline s;
        // Pushes 0 to 129: the ten oldest, 0 to 9, fall out, which leaves 10 at the front and 129
        // at the back.
        for (int i = 0; i < 130; ++i)
            s.push(i);
        QCOMPARE(s.samples().size(), size_t(120));
        QCOMPARE(s.samples().front(), 10.0);
        QCOMPARE(s.samples().back(), 129.0);
        // Samples that are not finite are dropped whole: they are not stored, and they push no
        // older sample out.
        s.push(qQNaN());
        s.push(qInf());
        QCOMPARE(s.samples().back(), 129.0);
        QCOMPARE(s.samples().size(), size_t(120));
        s.clear();
        QVERIFY(s.samples().empty());
        QCOMPARE(s.minimumWidth(), 150);
    }

    // A ring that a push leaves as it was (full, every sample equal to the
    // new one) reports no change, so the graph is not drawn again.
    void push_reports_a_change_data()
    {
        QTest::addColumn<QList<double>>("ring");
        QTest::addColumn<double>("sample");
        QTest::addColumn<bool>("changed");
        QTest::newRow("full and flat, same value") << QList<double>{60, 60, 60} << 60.0 << false;
        QTest::newRow("full and flat, new value") << QList<double>{60, 60, 60} << 59.0 << true;
        // The 59 falls out and the ring becomes 60, 60, 60: a change, although the new sample
        // equals the last one.
        QTest::newRow("full, one differs") << QList<double>{59, 60, 60} << 60.0 << true;
        // The ring grows from two samples to three, so even an equal value changes the graph.
        QTest::newRow("not full yet") << QList<double>{60, 60} << 60.0 << true;
    }
    void push_reports_a_change()
    {
        QFETCH(QList<double>, ring);
        QFETCH(double, sample);
        // push() works on the deque in place; the limit of 3 passed below makes the three-sample
        // rows full ones.
        std::deque<double> d(ring.begin(), ring.end());
        QTEST(sparkline::push(d, sample, 3), "changed");
        QCOMPARE(d.size(), size_t(3));
        QCOMPARE(d.back(), sample);
    }

    void ceiling_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("ceiling");
        QTest::newRow("144") << 144.0 << 144.0;
        QTest::newRow("59.94") << 59.94 << 59.94;
        QTest::newRow("0") << 0.0 << 60.0;
        QTest::newRow("negative") << -30.0 << 60.0;
        QTest::newRow("NaN") << qQNaN() << 60.0;
        QTest::newRow("infinite") << qInf() << 60.0;
    }
    void ceiling()
    {
        QFETCH(double, hz);
        QFETCH(double, ceiling);
        Sparkline s;
        // A valid rate goes in first, so the rows expecting 60 show that an unusable rate replaces
        // the earlier 144 instead of leaving it in force.
        s.set_max_fps(144);
        s.set_max_fps(hz);
        QCOMPARE(s.max_fps(), ceiling);
    }

    void points_span_the_width()
    {
        // With 5 pixels kept free on each side, x runs from 5 to 155 and y from 35 (zero) up to 5
        // (the top of the scale).
        const QSizeF size(160, 40);
        // Ceiling 60: 30 fps sits half-way down the inner height.
        QCOMPARE(sparkline::points({30, 60}, 60, size), QPolygonF({{5, 20}, {155, 5}}));
        // Three samples make two steps of 150 / 2 = 75 pixels.
        QCOMPARE(sparkline::points({0, 30, 60}, 60, size), QPolygonF({{5, 35}, {80, 20}, {155, 5}}));
        // Samples above the ceiling: the scale grows to the largest sample.
        QCOMPARE(sparkline::scale_top({60, 120}, 60), 120.0);
        // Against the grown top of 120, 60 lands at 35 - 30 * 60 / 120 = 20.
        QCOMPARE(sparkline::points({60, 120}, 60, size), QPolygonF({{5, 20}, {155, 5}}));
        // Never zero, even with nothing but zeros, so a sample can be divided by it.
        QCOMPARE(sparkline::scale_top({0, 0}, 0), 1.0);
        QVERIFY(sparkline::points({60}, 60, size).isEmpty());
        QVERIFY(sparkline::points({}, 60, size).isEmpty());
    }

    void draws_from_the_second_sample()
    {
        Sparkline s;
        s.resize(160, 40);
        QVERIFY(!paints_anything(s));
        s.push(59);
        QVERIFY(!paints_anything(s));
        s.push(60);
        QVERIFY(paints_anything(s));
    }

    void line_takes_the_newest_samples_colour()
    {
        Sparkline s;
        s.resize(160, 40);
        s.set_max_fps(60);
        s.push(60);
        s.push(10);  // red: the newest decides
        QImage img(s.size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        s.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
        bool red = false, other = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = QColor::fromRgba(img.pixel(x, y));
                // Only opaque pixels are compared: partly covered ones at the line's edges may not
                // give back the exact colour.
                if (c.alpha() == 255)
                    (c == QColor("#ff4040") ? red : other) = true;
            }
        QVERIFY(red);
        QVERIFY(!other);
    }
};

ZANDREL_TEST_MAIN(TestSparkline)
#include "tst_sparkline.moc"
