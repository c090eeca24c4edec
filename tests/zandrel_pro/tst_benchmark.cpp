/*
 * Tests the comparison of two recorded sessions. compare() turns a pair of records into rows, each
 * with a value before and after and the direction that counts as better; a row can describe
 * itself, and the headline is the text of the row with the largest relative change. The cases pin
 * down rounding, ties, a base of zero and readings that are unavailable, which must not be treated
 * as zero.
 */
#include "support/testenv.h"

#include "zandrel/reading.h"
#include "zandrel_pro/benchmark.h"
#include "zandrel_pro/temp_unit.h"

// Lets QTest carry whole records as data columns; the macro has to stand at global scope.
Q_DECLARE_METATYPE(SessionRecord)

using benchmark::Direction;
using benchmark::MetricRow;

namespace {

// Times and sample count are fixed, so two records differ only in the arguments. With fps_samples
// left at 0 the record has no frame rate, whatever the other two frame-rate values are.
SessionRecord session_with(double cpu_max, double cpu_avg, double gpu_max, double gpu_avg, long long fps_samples = 0,
                           double fps_avg = 0.0, double fps_low = 0.0)
{
    SessionRecord r;
    r.started_at = 1700000000.0;
    r.ended_at = 1700000600.0;
    r.samples = 600;
    r.cpu_temp_max = cpu_max;
    r.cpu_temp_avg = cpu_avg;
    r.gpu_temp_max = gpu_max;
    r.gpu_temp_avg = gpu_avg;
    r.fps_samples = fps_samples;
    r.fps_avg = fps_avg;
    r.fps_low_1pct = fps_low;
    return r;
}

}  // namespace

class TestBenchmark : public QObject {
    Q_OBJECT

private slots:
    void rows_and_directions();
    void describe_data();
    void describe();
    void headline_data();
    void headline();
};

void TestBenchmark::rows_and_directions()
{
    const SessionRecord a = session_with(80, 60, 70, 55);
    const SessionRecord b = session_with(73, 61, 70, 50);
    benchmark::Comparison c = benchmark::compare(a, b);
    QCOMPARE(c.rows.size(), size_t(4));  // no frame-rate data on either side
    // The row order matters beyond display, since the headline settles ties in favour of the
    // earlier row.
    const QStringList labels = {"CPU temp max", "CPU temp avg", "GPU temp max", "GPU temp avg"};
    for (size_t i = 0; i < 4; ++i) {
        QCOMPARE(c.rows[i].label, labels[int(i)]);
        QCOMPARE(c.rows[i].unit, QStringLiteral("°C"));
        QCOMPARE(c.rows[i].direction, Direction::LOWER_IS_BETTER);
    }
    QCOMPARE(c.rows[0].before, 80.0);
    QCOMPARE(c.rows[0].after, 73.0);
    // The change is after minus before, 73 - 80 = -7, and the percentage is relative to before: -7
    // / 80 = -8.75 %.
    QCOMPARE(c.rows[0].delta(), -7.0);
    QCOMPARE(c.rows[0].pct(), -8.75);
    QCOMPARE(c.rows[0].improved(), std::optional<bool>(true));
    // From 60 to 61 °C is a rise, hence worse; the next row stays at 70 and gives neither true nor
    // false.
    QCOMPARE(c.rows[1].improved(), std::optional<bool>(false));
    QCOMPARE(c.rows[2].improved(), std::optional<bool>());
    QCOMPARE(c.rows[3].improved(), std::optional<bool>(true));

    // Frame-rate rows appear when either side has frame-rate samples.
    const SessionRecord f = session_with(80, 60, 70, 55, 10, 60, 40);
    c = benchmark::compare(a, f);
    QCOMPARE(c.rows.size(), size_t(6));
    QCOMPARE(c.rows[4].label, QStringLiteral("FPS avg"));
    QCOMPARE(c.rows[5].label, QStringLiteral("FPS 1% low"));
    QCOMPARE(c.rows[4].unit, QStringLiteral("fps"));
    QCOMPARE(c.rows[5].direction, Direction::HIGHER_IS_BETTER);
    // A session without frame-rate samples has no frame rate, not 0 fps.
    QVERIFY(!reading::available(c.rows[4].before));
    QCOMPARE(c.rows[4].after, 60.0);
    // One missing side is enough for the row to have no data, and then no verdict either, although
    // the other side shows 60 fps.
    QVERIFY(!c.rows[4].has_data());
    QCOMPARE(c.rows[4].improved(), std::optional<bool>());
    QCOMPARE(c.rows[4].describe(), QStringLiteral("FPS avg: no data"));
    // The same with the sides swapped: samples in the first session alone also bring the two rows.
    QCOMPARE(benchmark::compare(f, a).rows.size(), size_t(6));
    // describe_data gives directions as plain integers that describe() casts back, so its rows
    // depend on these values.
    QCOMPARE(int(Direction::LOWER_IS_BETTER), -1);
    QCOMPARE(int(Direction::HIGHER_IS_BETTER), 1);
}

void TestBenchmark::describe_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("text");

    QTest::newRow("unchanged") << "°C" << 70.0 << 70.0 << -1 << "X unchanged";
    QTest::newRow("cooler") << "°C" << 80.0 << 73.0 << -1 << "X 7°C cooler";
    QTest::newRow("hotter") << "°C" << 73.0 << 80.0 << -1 << "X 7°C hotter";
    // The wording follows the unrounded change, so 0.3 degrees reads as cooler although the number
    // shown is 0; "unchanged" needs equal values.
    QTest::newRow("0.3 cooler") << "°C" << 70.3 << 70.0 << -1 << "X 0°C cooler";
    QTest::newRow("2.5 rounds to even") << "°C" << 72.5 << 70.0 << -1 << "X 2°C cooler";
    QTest::newRow("3.5 rounds to even") << "°C" << 73.5 << 70.0 << -1 << "X 4°C cooler";
    // The percentage is relative to the first value: 12 / 60 = 20 %. Temperature rows show none.
    QTest::newRow("fps higher") << "fps" << 60.0 << 72.0 << 1 << "X 12 higher (20%)";
    QTest::newRow("fps lower") << "fps" << 80.0 << 60.0 << 1 << "X 20 lower (25%)";
    // No percentage can be formed from a base of 0, so it is left out; falling to 0 is an ordinary
    // 100 %.
    QTest::newRow("fps from zero") << "fps" << 0.0 << 60.0 << 1 << "X 60 higher";
    QTest::newRow("fps to zero") << "fps" << 60.0 << 0.0 << 1 << "X 60 lower (100%)";
    QTest::newRow("no data") << "°C" << reading::UNAVAILABLE << 70.0 << -1 << "X: no data";
}

void TestBenchmark::describe()
{
    QFETCH(QString, unit);
    QFETCH(double, before);
    QFETCH(double, after);
    QFETCH(int, direction);
    QFETCH(QString, text);
    const MetricRow row{QStringLiteral("X"), unit, before, after, static_cast<Direction>(direction)};
    QCOMPARE(row.describe(), text);
}

void TestBenchmark::headline_data()
{
    QTest::addColumn<SessionRecord>("before");
    QTest::addColumn<SessionRecord>("after");
    QTest::addColumn<QString>("headline");

    const SessionRecord base = session_with(80, 60, 70, 55);
    QTest::newRow("same session") << base << base << "No measurable change between sessions";
    QTest::newRow("cpu max cooler") << base << session_with(73, 60, 70, 55) << "CPU temp max 7°C cooler";
    // CPU temp max changes by 1 / 80 = 1.25 %, GPU temp avg by 11 / 55 = 20 %.
    QTest::newRow("largest per cent wins") << base << session_with(79, 60, 70, 44) << "GPU temp avg 11°C cooler";
    // Both changes are 10 %: 6 / 60 for the CPU average and 5 / 50 for the GPU average.
    QTest::newRow("tie goes to earlier row") << session_with(80, 60, 70, 50) << session_with(80, 66, 70, 45)
                                             << "CPU temp avg 6°C hotter";
    QTest::newRow("fps avg higher") << session_with(80, 60, 70, 55, 100, 60, 40)
                                    << session_with(80, 60, 70, 55, 100, 72, 40) << "FPS avg 12 higher (20%)";
    // All four rows start at 0, so percentages cannot rank them; the first row is taken although
    // GPU temp max rises by 90.
    QTest::newRow("zero base outranks") << session_with(0, 0, 0, 0) << session_with(65, 50, 90, 10)
                                        << "CPU temp max 65°C hotter";
    // A default record has no temperatures, so no row can be compared, and the jump to 65 °C is
    // not reported as a change.
    QTest::newRow("no temperature data before") << SessionRecord{} << session_with(65, 50, 90, 10)
                                                << "No measurable change between sessions";
    // The CPU rows drop out, which leaves GPU temp max with 10 / 70, about 14 %, against an
    // unchanged average.
    QTest::newRow("no CPU data after: the GPU decides")
        << base << session_with(reading::UNAVAILABLE, reading::UNAVAILABLE, 60, 55) << "GPU temp max 10°C cooler";
    // The choice uses the unrounded change, so 0.3 degrees still makes a headline even though it
    // is shown as 0.
    QTest::newRow("0.3 degree change") << base << session_with(80, 60, 70, 54.7) << "GPU temp avg 0°C cooler";
}

void TestBenchmark::headline()
{
    QFETCH(SessionRecord, before);
    QFETCH(SessionRecord, after);
    QFETCH(QString, headline);
    QCOMPARE(benchmark::compare(before, after).headline(), headline);
}

ZANDREL_TEST_MAIN(TestBenchmark)
#include "tst_benchmark.moc"
