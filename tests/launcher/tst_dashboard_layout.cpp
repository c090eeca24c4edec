#include "support/testenv.h"

#include "launcher/dashboard_layout.h"

using namespace dashboard_layout;

namespace {

// Needs like the dashboard's: identity panels whose model name wraps when
// narrow, a network panel of fixed height, a RAM panel whose rows wrap.
Needs dashboard_needs()
{
    Needs n;
    n.gauge_min = 150;
    n.gauge_floor = 130;
    n.spacing = 28;
    n.min_spacing = 8;
    const PanelNeed ident{150, [](int w) { return w >= 300 ? 110 : 130; }};
    n.panels = {ident, ident, PanelNeed{140, [](int) { return 128; }},
                PanelNeed{150, [](int w) { return w >= 220 ? 110 : 140; }}};
    n.corner = QSize(72, 32);
    return n;
}

bool overlap(const QRect& a, const QRect& b)
{
    return a.intersects(b);
}

}  // namespace

class TestDashboardLayout : public QObject {
    Q_OBJECT
private slots:
    void shape_by_size_data()
    {
        QTest::addColumn<QSize>("content");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("spacing");
        // The content areas of the panels' sizes (window minus margins and band).
        QTest::newRow("1920x1080") << QSize(1900, 996) << "2x6" << 28;
        QTest::newRow("1920x480") << QSize(1900, 412) << "2x6" << 28;
        QTest::newRow("1280x720") << QSize(1260, 636) << "2x6" << 28;
        QTest::newRow("1280x400") << QSize(1260, 332) << "2x6" << 28;
        QTest::newRow("1024x600") << QSize(1004, 516) << "3x4" << 28;
        QTest::newRow("480x1920") << QSize(460, 1836) << "portrait-2" << 28;
    }

    // Landscape panels wide enough keep the 2 × 6 grid with the theme's
    // gap; narrower ones and portrait ones reflow.
    void shape_by_size()
    {
        QFETCH(QSize, content);
        QFETCH(QString, shape);
        QFETCH(int, spacing);
        const Layout l = arrange(content, dashboard_needs());
        QCOMPARE(l.shape, shape);
        QCOMPARE(l.spacing, spacing);
        QVERIFY(l.whole);
        QVERIFY(l.gauge_side() >= 150);
    }

    // Where no shape reaches the design size, the rule takes the largest
    // gauges that keep every text whole, never the 2 × 6 grid squeezed
    // below that.
    void small_panels_reflow_data()
    {
        QTest::addColumn<QSize>("content");
        QTest::newRow("800x480") << QSize(780, 412);
        QTest::newRow("480x800") << QSize(460, 716);
    }
    void small_panels_reflow()
    {
        QFETCH(QSize, content);
        const Needs needs = dashboard_needs();
        const Layout l = arrange(content, needs);
        QVERIFY(l.whole);
        QVERIFY(l.gauge_side() >= needs.gauge_floor);
        for (int gap : spacings(needs))
            for (const Layout& c : candidates(content, needs, gap))
                if (c.whole)
                    QVERIFY2(c.gauge_side() <= l.gauge_side(), qPrintable(c.shape));
        const Layout grid = candidates(content, needs, needs.spacing).front();
        QCOMPARE(grid.shape, QString("2x6"));
        QVERIFY(!grid.whole || grid.gauge_side() < needs.gauge_min);
    }

    // Whatever the size: every item gets one cell inside the content, no
    // two cells meet (the gap lies between them), and a size where some
    // shape keeps the texts whole gets such a shape.
    void any_size()
    {
        const Needs needs = dashboard_needs();
        for (int w = 300; w <= 2600; w += 37) {
            for (int h = 200; h <= 2100; h += 53) {
                const QSize content(w, h);
                const Layout l = arrange(content, needs);
                const QString where = QStringLiteral("%1x%2 %3").arg(w).arg(h).arg(l.shape);
                const QRect corner(w - needs.corner.width(), 0, needs.corner.width(), needs.corner.height());
                for (int i = 0; i < ITEM_COUNT; ++i) {
                    const QRect a = l.cells[static_cast<std::size_t>(i)];
                    QVERIFY2(QRect(QPoint(0, 0), content).contains(a) || a.isEmpty(), qPrintable(where));
                    if (is_gauge(static_cast<Item>(i)))
                        QVERIFY2(!a.intersects(corner), qPrintable(where));
                    for (int j = i + 1; j < ITEM_COUNT; ++j)
                        QVERIFY2(!overlap(a, l.cells[static_cast<std::size_t>(j)]), qPrintable(where));
                }
                // A panel lies under the window's buttons, never a gauge.
                QVERIFY2(l.corner_panel, qPrintable(where));
                bool some_whole = false;
                for (int gap : spacings(needs))
                    for (const Layout& c : candidates(content, needs, gap))
                        some_whole = some_whole || c.whole;
                QVERIFY2(l.whole == some_whole, qPrintable(where));
            }
        }
    }

    // The network and RAM panels stay at the top right of the grid, the
    // CPU row above the GPU row.
    void grid_order()
    {
        const Layout l = arrange(QSize(1900, 412), dashboard_needs());
        QCOMPARE(l.cell(Item::CpuPanel).topLeft(), QPoint(0, 0));
        QVERIFY(l.cell(Item::GpuPanel).top() > l.cell(Item::CpuPanel).bottom());
        QVERIFY(l.cell(Item::RamPanel).right() == 1899);
        QCOMPARE(l.cell(Item::NetPanel).top(), 0);
        QVERIFY(l.cell(Item::RamUsage).top() > l.cell(Item::RamPanel).bottom());
        // Column stretch 3 : 2 for the identity panels.
        QCOMPARE(l.cell(Item::CpuPanel).width() * 2 / 3, l.cell(Item::CpuTemp).width());
        QCOMPARE(l.corner_panel, std::optional<Item>(Item::RamPanel));
    }

    void gaps()
    {
        Needs n = dashboard_needs();
        QCOMPARE(spacings(n), (std::vector<int>{28, 14, 8}));
        n.spacing = 8;
        QCOMPARE(spacings(n), (std::vector<int>{8}));
        n.spacing = 40;
        QCOMPARE(spacings(n), (std::vector<int>{40, 20, 10, 8}));
    }
};

ZANDREL_TEST_MAIN(TestDashboardLayout)
#include "tst_dashboard_layout.moc"
