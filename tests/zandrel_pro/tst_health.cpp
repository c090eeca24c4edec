/*
 * Checks how temperatures, a throttling flag and an optional hot spot trend become findings, and
 * how a map of links is read and attached to them. The table tests flatten each finding to one
 * line of text, so a row fixes wording, severity and order together. Most of the limits are pinned
 * by a pair of rows, one on the limit and one just below it. The map is tested apart from the
 * rules: first with small maps made here, then with the shipped file, which is read through the
 * default path.
 */
#include "support/testenv.h"
#include "zandrel_pro/health.h"

#include <QJsonDocument>
#include <QJsonObject>

using health::Condition;
using health::Severity;

namespace {

// "component|severity|message|suggestion|link" per finding.
QStringList flat(const std::vector<Condition>& found)
{
    // The order of the findings is kept, so comparing the lists also checks the order. An empty
    // link still gets its separator, which is why the expected texts below end in a bar.
    QStringList out;
    for (const auto& c : found)
        out << QStringList{c.component, health::severity_value(c.severity), c.message, c.suggestion, c.affiliate_url}
                   .join(QLatin1Char('|'));
    return out;
}

// The growth is worked out from the two deltas, so a row cannot state one that contradicts them.
// The default of 60 days is the number the expected messages name.
hotspot::HotspotTrend trend(double then, double now, int days = 60)
{
    return hotspot::HotspotTrend{then, now, now - then, days};
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without the ending then runs once per row.
class TestHealth : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // build on each other's files.
    void init() { testenv::fresh(); }

    void diagnose_data()
    {
        QTest::addColumn<double>("gpu_avg");
        QTest::addColumn<double>("gpu_max");
        QTest::addColumn<double>("cpu_avg");
        QTest::addColumn<double>("cpu_max");
        QTest::addColumn<bool>("cpu_throttled");
        QTest::addColumn<bool>("has_trend");
        // The two deltas count only when has_trend is true; the rows without a trend fill them
        // with 0.0.
        QTest::addColumn<double>("then");
        QTest::addColumn<double>("now");
        QTest::addColumn<QStringList>("expected");

        // The temperature is printed without decimals, so the rows with 88.0 and 88.5 can share
        // this text.
        const QString gpu_crit = "GPU|critical|GPU reached 88°C: sustained critical temperature.|"
                                 "Case fans, GPU support bracket, thermal pads|";
        QTest::newRow("nothing") << 0.0 << 0.0 << 0.0 << 0.0 << false << false << 0.0 << 0.0 << QStringList{};
        // An average of 85 would be enough for the warm finding, but the critical one replaces it:
        // one finding comes out, not two.
        QTest::newRow("gpu max 88 wins over avg")
            << 85.0 << 88.0 << 0.0 << 0.0 << false << false << 0.0 << 0.0 << QStringList{gpu_crit};
        // 87.9 stays below the critical limit of 88, so the average decides, and exactly 80
        // already counts as warm.
        QTest::newRow("gpu max 87.9 avg 80")
            << 80.0 << 87.9 << 0.0 << 0.0 << false << false << 0.0 << 0.0
            << QStringList{"GPU|warm|GPU averaged 80°C: running consistently warm.|"
                           "Case airflow improvement, intake fans|"};
        QTest::newRow("gpu avg 79.9") << 79.9 << 87.9 << 0.0 << 0.0 << false << false << 0.0 << 0.0 << QStringList{};
        // A half goes to the even neighbour: 88.5 prints as 88, where rounding halves up would
        // give 89.
        QTest::newRow("gpu max 88.5 rounds to even")
            << 0.0 << 88.5 << 0.0 << 0.0 << false << false << 0.0 << 0.0 << QStringList{gpu_crit};
        QTest::newRow("cpu max 91.9 avg 85")
            << 0.0 << 0.0 << 85.0 << 91.9 << false << false << 0.0 << 0.0
            << QStringList{"CPU|warm|CPU averaged 85°C.|Case airflow, dust filter cleaning|"};
        QTest::newRow("cpu avg 84.9") << 0.0 << 0.0 << 84.9 << 91.9 << false << false << 0.0 << 0.0 << QStringList{};
        // 92 itself is critical, and it hides the warm finding that the average of 85 gives in the
        // row with 91.9.
        QTest::newRow("cpu max 92")
            << 0.0 << 0.0 << 85.0 << 92.0 << false << false << 0.0 << 0.0
            << QStringList{"CPU|critical|CPU reached 92°C.|Thermal paste replacement, better cooler|"};
        // The flag is enough by itself: 40 and 50 degrees are far below both CPU limits.
        QTest::newRow("cpu throttled, cool")
            << 0.0 << 0.0 << 40.0 << 50.0 << true << false << 0.0 << 0.0
            << QStringList{"CPU|critical|CPU thermal throttling detected: performance is being limited.|"
                           "AIO cooler, thermal paste, better air cooler|"};
        // The growth is 6.2, taken from the unrounded deltas; the printed 10 and 17 would suggest
        // 7.
        QTest::newRow("hot spot 10.4 -> 16.6")
            << 0.0 << 0.0 << 0.0 << 0.0 << false << true << 10.4 << 16.6
            << QStringList{"GPU|warm|GPU edge↔junction delta grew 10°C → 17°C over 60 days.|"
                           "Repaste recommended — dried thermal paste|"};
        // Printed, these deltas would read 10 and 16, a growth of 6. The limit looks at the
        // unrounded 5.99 and stays quiet.
        QTest::newRow("hot spot growth 5.99")
            << 0.0 << 0.0 << 0.0 << 0.0 << false << true << 10.0 << 15.99 << QStringList{};
        // The change is 8 degrees but downwards, so the sign of the growth matters and not just
        // its size.
        QTest::newRow("hot spot shrinking") << 0.0 << 0.0 << 0.0 << 0.0 << false << true << 16.0 << 8.0 << QStringList{};
        // The order is GPU temperature, CPU, hot spot, whatever the severity. 14.5 prints as 14,
        // again the even neighbour.
        QTest::newRow("all three, in order")
            << 81.0 << 85.0 << 86.0 << 90.0 << false << true << 8.0 << 14.5
            << QStringList{"GPU|warm|GPU averaged 81°C: running consistently warm.|"
                           "Case airflow improvement, intake fans|",
                           "CPU|warm|CPU averaged 86°C.|Case airflow, dust filter cleaning|",
                           "GPU|warm|GPU edge↔junction delta grew 8°C → 14°C over 60 days.|"
                           "Repaste recommended — dried thermal paste|"};
    }

    void diagnose()
    {
        QFETCH(double, gpu_avg);
        QFETCH(double, gpu_max);
        QFETCH(double, cpu_avg);
        QFETCH(double, cpu_max);
        QFETCH(bool, cpu_throttled);
        QFETCH(bool, has_trend);
        QFETCH(double, then);
        QFETCH(double, now);
        QFETCH(QStringList, expected);

        // Left empty, this means that no trend is known, which is not the same input as a trend
        // with zero growth.
        std::optional<hotspot::HotspotTrend> t;
        if (has_trend)
            t = trend(then, now);
        // The empty map is passed on purpose: the expected texts then do not depend on the links
        // in the shipped file.
        const auto found = health::diagnose(gpu_avg, gpu_max, cpu_avg, cpu_max, cpu_throttled, t, health::AffiliateMap{});
        QCOMPARE(flat(found), expected);
    }

    void links_follow_the_map()
    {
        const health::AffiliateMap map = {{"gpu_warm", "https://example.org/fans"}, {"cpu_critical", ""},
                                          {"gpu_hotspot_repaste", ""}};
        // Three rules fire: average 82 with maximum 85 gives gpu_warm, maximum 95 gives
        // cpu_critical, and a growth of 7 gives gpu_hotspot_repaste.
        const auto found = health::diagnose(82.0, 85.0, 0.0, 95.0, false, trend(5.0, 12.0), map);
        // A failed QCOMPARE leaves the function, so the indexes below are reached only when there
        // are three findings.
        QCOMPARE(found.size(), size_t(3));
        QCOMPARE(found[0].affiliate_url, QStringLiteral("https://example.org/fans"));
        QCOMPARE(found[1].affiliate_url, QString());
        QCOMPARE(found[2].affiliate_url, QString());
    }

    void read_map_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("keys");  // key=value, sorted

        // The number and the null are dropped together with their keys, while an empty text is a
        // valid value and stays, as "x=".
        QTest::newRow("text entries kept, others ignored")
            << QByteArray("{\"gpu_warm\": \"https://a\", \"cpu_warm\": 3, \"cpu_critical\": null, \"x\": \"\"}")
            << QStringList{"gpu_warm=https://a", "x="};
        QTest::newRow("array") << QByteArray("[\"gpu_warm\"]") << QStringList{};
        QTest::newRow("malformed") << QByteArray("{\"gpu_warm\": ") << QStringList{};
        // Empty content tells read_map to write no file at all, so this row covers a path that
        // does not exist.
        QTest::newRow("missing") << QByteArray() << QStringList{};
    }

    void read_map()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, keys);
        const QString path = testenv::root() + QStringLiteral("/map.json");
        if (!content.isEmpty())
            testenv::write_file(path, content);
        QStringList got;
        // The result is not sorted here, so the match with the sorted column relies on the order
        // in which the map hands out its keys.
        for (const auto& [k, v] : health::read_affiliate_map(path))
            got << k + QLatin1Char('=') + v;
        QCOMPARE(got, keys);
    }

    // The shipped file is valid, names the six keys and carries no links.
    void shipped_map()
    {
        QFile f(health::affiliate_map_path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A file that does not parse gives an empty object here, so it fails at the comparison of
        // the keys below.
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        QStringList keys = o.keys();
        keys.sort();
        // The list is exact: a key added to or renamed in the shipped file has to be changed here
        // too.
        QCOMPARE(keys, (QStringList{"cpu_critical", "cpu_throttled", "cpu_warm", "gpu_critical",
                                    "gpu_hotspot_repaste", "gpu_warm"}));
        const auto& loaded = health::load_affiliate_map();
        QCOMPARE(loaded.size(), size_t(6));
        QCOMPARE(&loaded, &health::load_affiliate_map());  // read once, remembered
        // No map is passed, so the default one is used. The values are past the GPU, CPU and hot
        // spot limits, so the loop has findings to look at.
        for (const auto& c : health::diagnose(90.0, 90.0, 90.0, 95.0, true, trend(1.0, 20.0)))
            QVERIFY(c.affiliate_url.isEmpty());
    }
};

ZANDREL_TEST_MAIN(TestHealth)
#include "tst_health.moc"
