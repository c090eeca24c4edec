// The DIMM temperature bar.
#include "support/testenv.h"

#include "launcher/dimm_heat_bar.h"

#include <QImage>

namespace {

QImage shot(DimmHeatBar& bar)
{
    QImage img(bar.size(), QImage::Format_ARGB32);
    // QImage leaves its pixels uninitialised, and the track is compared with its alpha of 30, so
    // the bar has to be drawn over a fully transparent base.
    img.fill(Qt::transparent);
    bar.render(&img);
    return img;
}

const gauge::Stops RED_TO_BLUE = {{0.0, QColor("#ff0000")}, {1.0, QColor("#0000ff")}};

}  // namespace

class TestDimmHeatBar : public QObject {
    Q_OBJECT
private slots:
    void fill_width_data()
    {
        QTest::addColumn<double>("temp");
        QTest::addColumn<int>("width");
        QTest::newRow("120 °C: full") << 120.0 << 100;
        QTest::newRow("100 °C: full") << 100.0 << 100;
        QTest::newRow("50 °C: half") << 50.0 << 50;
        // At 100 px wide one degree is one pixel: 99.9 is cut to 99, not rounded up to 100.
        QTest::newRow("99.9 °C: whole pixels") << 99.9 << 99;
        // One degree would give 1 px; the minimum of 5, the third argument below, takes over.
        QTest::newRow("1 °C: the cap") << 1.0 << 5;
        QTest::newRow("-5 °C: the cap") << -5.0 << 5;
    }
    void fill_width()
    {
        QFETCH(double, temp);
        QFETCH(int, width);
        QCOMPARE(dimm_heat_bar::fill_width(temp, 100, 5), width);
    }

    void painting_data()
    {
        QTest::addColumn<QVariant>("temp");  // invalid: none
        QTest::addColumn<int>("fill_end");   // x of the fill's last full pixel, -1: none
        QTest::addColumn<QString>("colour");
        QTest::newRow("no temperature: track only") << QVariant() << -1 << "";
        QTest::newRow("NaN: track only") << QVariant(qQNaN()) << -1 << "";
        QTest::newRow("120 °C: last stop over the width") << QVariant(120.0) << 97 << "#0000ff";
        QTest::newRow("-5 °C: first stop, 5 px cap") << QVariant(-5.0) << 3 << "#ff0000";
    }
    void painting()
    {
        QFETCH(QVariant, temp);
        QFETCH(int, fill_end);
        QFETCH(QString, colour);
        DimmHeatBar bar;
        bar.resize(100, 5);
        QCOMPARE(bar.height(), 5);
        bar.set_gradient_stops(RED_TO_BLUE);
        // Only an invalid variant becomes nullopt here. NaN goes in as a number, so that row
        // checks that the bar itself turns it into no temperature.
        bar.set_temp(temp.isValid() ? std::optional<double>(temp.toDouble()) : std::nullopt);
        if (!temp.isValid() || qIsNaN(temp.toDouble()))
            QVERIFY(!bar.temp());
        const QImage img = shot(bar);
        // Column 50 of the middle row shows bare track only while the fill ends left of it; at 120
        // °C the fill covers it, hence the condition on the last check.
        const QColor track = QColor::fromRgba(img.pixel(50, 2));
        if (fill_end < 0) {
            QCOMPARE(track, QColor(255, 255, 255, 30));
            // With no fill, fill_end is -1, which is no valid pixel column to read.
            return;
        }
        QCOMPARE(QColor::fromRgba(img.pixel(fill_end, 2)), QColor(colour));
        if (fill_end < 50)
            QCOMPARE(track, QColor(255, 255, 255, 30));
    }

    void colour_follows_the_stops()
    {
        DimmHeatBar bar;
        bar.set_temp(70.0);
        QCOMPARE(bar.fill_color(), QColor("#808080"));  // no stops: grey
        bar.set_gradient_stops(RED_TO_BLUE);
        bar.set_temp(-5.0);
        QCOMPARE(bar.fill_color(), QColor("#ff0000"));
        bar.set_temp(120.0);
        QCOMPARE(bar.fill_color(), QColor("#0000ff"));
        // The bar still holds 120 here, so infinity has to clear the earlier reading, not just be
        // ignored.
        bar.set_temp(qInf());
        QVERIFY(!bar.temp());
    }
};

ZANDREL_TEST_MAIN(TestDimmHeatBar)
#include "tst_dimm_heat_bar.moc"
