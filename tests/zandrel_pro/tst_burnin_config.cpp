// The burn-in settings file: reading with its rules, writing, failures.
#include "support/testenv.h"

#include "zandrel_pro/burnin_config.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Tests write and read this path by hand while BurninConfig works out its own. Both must agree, or
// load() would find no file and the rows would see defaults.
QString cfg_file()
{
    return testenv::root() + QStringLiteral("/home/.config/zandrel/burnin.json");
}

}  // namespace

// Covers the three ways a configuration comes about: load() from the file, the constructor with
// raw values, and save() followed by load(). Out-of-range values are corrected in the object
// itself, so the tests read its plain fields.
class TestBurninConfig : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    // Bad values are handled in two ways. Some are corrected alone, such as an unknown animation
    // or a number out of range; others discard the whole file, and then even a valid "enabled":
    // false comes back as true. The rows marked "all defaults" set enabled to false to make that
    // visible.
    void load_data()
    {
        QTest::addColumn<QByteArray>("file");  // "-": no file
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("animation");
        QTest::addColumn<int>("timer_ms");
        // The longest interval whose milliseconds still fit a 32-bit int: 2147483647 / 60000 is
        // about 35791.39 minutes.
        const double max_min = 2147483647.0 / 60000.0;

        QTest::newRow("no file") << QByteArray("-") << true << 20.0 << 8 << "theme" << 1200000;
        // The animation has two fallbacks: a readable object that lacks it gives matrix, while a
        // missing or discarded file gives theme.
        QTest::newRow("only enabled false") << QByteArray(R"({"enabled": false})") << false << 20.0 << 8 << "matrix" << 1200000;
        // Both zeros are raised to their minimum, 0.05 minutes and 1 second, and the timer becomes
        // 0.05 * 60000 = 3000 ms.
        QTest::newRow("interval 0, duration 0") << QByteArray(R"({"interval_minutes": 0, "duration_seconds": 0, "animation": "wave"})")
                                                << true << 0.05 << 1 << "wave" << 3000;
        // A JSON number loses its fraction, 7.9 to 7, whereas the same value as text discards the
        // file in a later row.
        QTest::newRow("duration 7.9 cut") << QByteArray(R"({"duration_seconds": 7.9, "animation": "rain"})") << true << 20.0 << 7 << "rain" << 1200000;
        QTest::newRow("unknown animation") << QByteArray(R"({"animation": "fire"})") << true << 20.0 << 8 << "matrix" << 1200000;
        QTest::newRow("animation not a text") << QByteArray(R"({"animation": 5})") << true << 20.0 << 8 << "matrix" << 1200000;
        QTest::newRow("interval text abc: all defaults") << QByteArray(R"({"enabled": false, "interval_minutes": "abc", "animation": "rain"})")
                                                        << true << 20.0 << 8 << "theme" << 1200000;
        // Spaces around a number in text are ignored, and 12.5 * 60000 gives 750000 ms.
        QTest::newRow("numbers as text") << QByteArray(R"({"interval_minutes": " 12.5 ", "duration_seconds": "9", "animation": "space"})")
                                         << true << 12.5 << 9 << "space" << 750000;
        QTest::newRow("duration text signed") << QByteArray(R"({"duration_seconds": " +9 ", "animation": "wave"})")
                                              << true << 20.0 << 9 << "wave" << 1200000;
        // Too large for any integer type, yet still a whole number, so it is bounded and not
        // refused. The bound is the number of whole seconds whose milliseconds fit an int:
        // 2147483647 / 1000 cut to 2147483.
        QTest::newRow("duration text huge bounded") << QByteArray(R"({"duration_seconds": "99999999999999999999999", "animation": "wave"})")
                                                    << true << 20.0 << 2147483 << "wave" << 1200000;
        QTest::newRow("duration text grouped: all defaults") << QByteArray(R"({"enabled": false, "duration_seconds": "1,000"})")
                                                             << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("duration text 7.9: all defaults") << QByteArray(R"({"enabled": false, "duration_seconds": "7.9"})")
                                                         << true << 20.0 << 8 << "theme" << 1200000;
        // A boolean is not taken as the number 1; it counts as a wrong type and drops the file.
        QTest::newRow("interval boolean: all defaults") << QByteArray(R"({"enabled": false, "interval_minutes": true})")
                                                        << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("interval null: all defaults") << QByteArray(R"({"enabled": false, "interval_minutes": null})")
                                                     << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("list") << QByteArray(R"([1, 2])") << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("not JSON") << QByteArray("{enabled: no") << true << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("empty file") << QByteArray("") << true << 20.0 << 8 << "theme" << 1200000;
        // From here `enabled` follows truthiness: 0, empty text, an empty list, an empty object
        // and null switch it off without touching the other fields.
        QTest::newRow("enabled 0") << QByteArray(R"({"enabled": 0, "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled empty text") << QByteArray(R"({"enabled": "", "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled empty list") << QByteArray(R"({"enabled": [], "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled empty object") << QByteArray(R"({"enabled": {}, "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        QTest::newRow("enabled null") << QByteArray(R"({"enabled": null, "animation": "theme"})") << false << 20.0 << 8 << "theme" << 1200000;
        // Text that is not empty counts as true whatever it says, so the word "false" leaves the
        // burn-in on.
        QTest::newRow("enabled text false") << QByteArray(R"({"enabled": "false", "animation": "theme"})") << true << 20.0 << 8 << "theme" << 1200000;
        // Both values are cut to their upper bound, and the bounded interval converts back to
        // exactly 2147483647 ms without overflow.
        QTest::newRow("huge values bounded") << QByteArray(R"({"interval_minutes": 1e12, "duration_seconds": 1e15, "animation": "theme"})")
                                             << true << max_min << 2147483 << "theme" << 2147483647;
        // Infinity has a place in the order of numbers, so it can be bounded. NaN has none, which
        // is why the next row falls back to the defaults.
        QTest::newRow("interval text inf bounded") << QByteArray(R"({"interval_minutes": "inf", "animation": "theme"})")
                                                   << true << max_min << 8 << "theme" << 2147483647;
        QTest::newRow("interval text nan: all defaults") << QByteArray(R"({"enabled": false, "interval_minutes": "nan"})")
                                                         << true << 20.0 << 8 << "theme" << 1200000;
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, enabled);
        QFETCH(double, interval);
        QFETCH(int, duration);
        QFETCH(QString, animation);
        QFETCH(int, timer_ms);
        // "-" leaves the file absent, which is a different case from the "empty file" row, where a
        // file of zero bytes is written.
        if (file != "-")
            QVERIFY(testenv::write_file(cfg_file(), file));
        const BurninConfig c = BurninConfig::load();
        QCOMPARE(c.enabled, enabled);
        // QCOMPARE compares doubles with a small tolerance, so a bounded interval need not equal
        // max_min to the last bit.
        QCOMPARE(c.interval_minutes, interval);
        QCOMPARE(c.duration_seconds, duration);
        QCOMPARE(c.animation, animation);
        QCOMPARE(c.interval_ms(), timer_ms);
    }

    void constructorRules()
    {
        // The constructor applies the same limits as reading: -3.0 becomes 0.05 minutes, half a
        // second becomes 1 and an unknown name becomes matrix.
        const BurninConfig c(false, -3.0, 0.5, QStringLiteral("nope"));
        QCOMPARE(c.interval_minutes, 0.05);
        QCOMPARE(c.duration_seconds, 1);
        QCOMPARE(c.animation, QStringLiteral("matrix"));
        // NaN compares false with everything, so bounding by comparison alone could let it
        // through; interval and duration take their defaults instead.
        const BurninConfig nan(true, std::nan(""), std::nan(""), QStringLiteral("wave"));
        QCOMPARE(nan.interval_minutes, 20.0);
        QCOMPARE(nan.duration_seconds, 8);
    }

    void saveWritesTheFileAndReadsBack()
    {
        // Proves the directory is missing at the start, so the save below has to create it as
        // well.
        QVERIFY(!QFileInfo::exists(QFileInfo(cfg_file()).absolutePath()));
        QCOMPARE(BurninConfig().save(), std::nullopt);
        // The bytes are fixed: keys in this order, an indent of two spaces, 20.0 with its decimal
        // part, and no newline at the end.
        QCOMPARE(testenv::read_file(cfg_file()),
                 QByteArray("{\n  \"enabled\": true,\n  \"interval_minutes\": 20.0,\n"
                            "  \"duration_seconds\": 8,\n  \"animation\": \"theme\"\n}"));
        const BurninConfig c(false, 0.5, 12, QStringLiteral("rain"));
        QCOMPARE(c.save(), std::nullopt);
        QCOMPARE(testenv::read_file(cfg_file()),
                 QByteArray("{\n  \"enabled\": false,\n  \"interval_minutes\": 0.5,\n"
                            "  \"duration_seconds\": 12,\n  \"animation\": \"rain\"\n}"));
        QCOMPARE(BurninConfig::load(), c);
    }

    void saveReplacesALinkInsteadOfWritingThroughIt()
    {
        const QString outside = testenv::root() + QStringLiteral("/outside.txt");
        QVERIFY(testenv::write_file(outside, "keep"));
        // QFile::link() does not create directories, so the one that holds the link is made first.
        QVERIFY(QDir().mkpath(QFileInfo(cfg_file()).absolutePath()));
        QVERIFY(QFile::link(outside, cfg_file()));
        QCOMPARE(BurninConfig(true, 5.0, 3, QStringLiteral("wave")).save(), std::nullopt);
        // Writing through the link would have changed this file. Its old text, together with a
        // plain file at the configuration path, shows the link itself was replaced.
        QCOMPARE(testenv::read_file(outside), QByteArray("keep"));
        QVERIFY(!QFileInfo(cfg_file()).isSymLink());
        QCOMPARE(BurninConfig::load().animation, QStringLiteral("wave"));
    }

    void saveFailureIsReported()
    {
        // The configuration directory is a file: nothing can be written.
        const QString dir = QFileInfo(cfg_file()).absolutePath();
        // A plain file where the directory belongs stops the save even for root, which removed
        // write permissions would not.
        QVERIFY(testenv::write_file(dir, "x"));
        // The failure comes back as a value in the optional, the reverse of the empty optional
        // that means success.
        QVERIFY(BurninConfig().save().has_value());
    }
};

ZANDREL_TEST_MAIN(TestBurninConfig)
#include "tst_burnin_config.moc"
