// The network panel's two-line graph.
#include "support/testenv.h"

#include "launcher/net_sparkline.h"

#include <QImage>
#include <QTest>

namespace {

// Counts its paints.
struct CountingSparkline : NetSparkline {
    int paints = 0;
    void paintEvent(QPaintEvent* e) override
    {
        // Counted before the base class draws, so a paint event that ends up drawing nothing
        // counts too.
        ++paints;
        NetSparkline::paintEvent(e);
    }
};

QImage blank(QSize size)
{
    QImage empty(size, QImage::Format_ARGB32_Premultiplied);
    // A QImage built from a size holds uninitialised pixels; without this fill two blank images
    // could compare unequal.
    empty.fill(Qt::transparent);
    return empty;
}

QImage rendered(NetSparkline& n)
{
    // Starts from the same transparent image that blank() returns, so a widget that draws nothing
    // compares equal to blank(n.size()).
    QImage img = blank(n.size());
    n.render(&img);
    return img;
}

}  // namespace

class TestNetSparkline : public QObject {
    Q_OBJECT
private slots:
    // A graph that was given no rate draws nothing: no flat line at 0 for
    // rates nobody measured (an interface that is not there, the seconds
    // before the first rate). It fills from the right.
    void starts_empty_and_fills_from_the_right()
    {
        NetSparkline n;
        QVERIFY(n.rx().empty());
        QVERIFY(n.tx().empty());
        QCOMPARE(n.in_color(), QColor("#60c0ff"));
        QCOMPARE(n.out_color(), QColor("#ff9040"));
        QCOMPARE(n.styleSheet(), QStringLiteral("background: transparent;"));
        n.resize(206, 50);
        QCOMPARE(rendered(n), blank(n.size()));

        n.push(0.0, 0.0);  // one rate: no line yet
        QCOMPARE(rendered(n), blank(n.size()));
        n.push(0.0, 0.0);
        QVERIFY(rendered(n) != blank(n.size()));
        // Both rates are 0, so the peak passed here is the 0.1 floor, not a peak of 0 to divide
        // by.
        const QPolygonF two = net_sparkline::points(n.rx(), 0.1, QSizeF(206, 50));
        QCOMPARE(two.size(), 2);
        // The 30 slots span x 3 to 203 in 29 steps of 200/29. Two values take slots 28 and 29, so
        // the older one sits at 3 + 193.1 = 196.1 and the newest at the right edge. Rate 0 lies at
        // y 47, 3 pixels above the bottom.
        QCOMPARE(two.first(), QPointF(3 + 28 * 200.0 / 29, 47));
        QCOMPARE(two.last(), QPointF(203, 47));

        for (int i = 0; i < 40; ++i)
            n.push(0.0, 0.0);
        // 42 pairs were pushed by now; the oldest 12 have dropped out.
        QCOMPARE(n.rx().size(), size_t(30));
        const QPolygonF full = net_sparkline::points(n.rx(), 0.1, QSizeF(206, 50));
        QCOMPARE(full.first(), QPointF(3, 47));
        QCOMPARE(full[1].x(), 3 + 200.0 / 29);

        n.clear();
        QVERIFY(n.rx().empty() && n.tx().empty());
        QCOMPARE(rendered(n), blank(n.size()));
    }

    void both_lines_share_one_peak()
    {
        NetSparkline n;
        for (int i = 0; i < 30; ++i)
            n.push(0.0, 0.0);
        n.push(5.0, 1.0);
        n.push(qQNaN(), qInf());  // a broken reading counts as 0
        QCOMPARE(n.rx().size(), size_t(30));
        // Two pushes after 30 zeros drop the two oldest values, so the 5.0 stands next to last and
        // the broken reading last.
        QCOMPARE(n.rx()[28], 5.0);
        QCOMPARE(n.rx()[29], 0.0);
        QCOMPARE(n.tx()[29], 0.0);
        const double peak = net_sparkline::peak(n.rx(), n.tx());
        QCOMPARE(peak, 5.0);
        const QSizeF size(206, 50);
        QCOMPARE(net_sparkline::points(n.rx(), peak, size)[28].y(), 3.0);
        // Send is 1.0 of the shared peak 5.0: a fifth of the 44 pixel height, so y is 3 + 44 * 0.8
        // = 38.2. Scaled to its own peak it would reach y 3 like receive.
        QCOMPARE(net_sparkline::points(n.tx(), peak, size)[28].y(), 3 + 44 * 0.8);
        for (int i = 0; i < 40; ++i)
            n.push(0.05, 0.02);
        // The 40 pushes flushed the 5.0 out of the history; the largest value left, 0.05, is below
        // the floor.
        QCOMPARE(net_sparkline::peak(n.rx(), n.tx()), 0.1);  // the peak floor
    }

    // The graph repaints when a line moves, not every second while both
    // lines stay flat: "rx,tx" pairs pushed after 30 pushes of (0, 0).
    void repaints_only_what_moved_data()
    {
        QTest::addColumn<QList<QPointF>>("pushes");
        QTest::addColumn<bool>("repaints");
        QTest::newRow("idle link stays at 0") << QList<QPointF>{{0, 0}, {0, 0}, {0, 0}} << false;
        QTest::newRow("a broken reading is 0 as well") << QList<QPointF>{{qQNaN(), qInf()}} << false;
        QTest::newRow("receive moves") << QList<QPointF>{{0.5, 0}} << true;
        QTest::newRow("send moves") << QList<QPointF>{{0, 0.01}} << true;
    }
    void repaints_only_what_moved()
    {
        QFETCH(QList<QPointF>, pushes);
        CountingSparkline n;
        n.resize(247, 160);
        n.show();
        QVERIFY(QTest::qWaitForWindowExposed(&n, testenv::HANG_MS));
        for (int i = 0; i < 30; ++i)
            n.push(0, 0);
        // Delivers the paints still pending from showing the window and from the 30 pushes, so
        // that they are not counted below.
        QCoreApplication::processEvents();
        n.paints = 0;
        for (const QPointF& p : pushes) {
            n.push(p.x(), p.y());
            // An update request is delivered as a paint event by the event loop; without this the
            // count could stay 0 even when a line moved.
            QCoreApplication::processEvents();
        }
        QTEST(n.paints > 0, "repaints");
        QCOMPARE(n.rx().size(), size_t(30));
    }

    void line_colours()
    {
        NetSparkline n;
        n.set_line_colors("#88c0d0", "not a colour");
        QCOMPARE(n.in_color(), QColor("#88c0d0"));
        // An invalid QColor does not compare equal to black, so the setter has to turn an
        // unreadable name into a valid colour.
        QCOMPARE(n.out_color(), QColor(Qt::black));
    }

    void tiny_widget_paints_nothing()
    {
        NetSparkline n;
        n.push(1, 1);
        n.push(1, 1);
        // Two values are enough for a line, but the 3 pixel margins on both sides need more than
        // this width.
        n.resize(3, 40);
        QCOMPARE(rendered(n), blank(n.size()));
    }
};

ZANDREL_TEST_MAIN(TestNetSparkline)
#include "tst_net_sparkline.moc"
