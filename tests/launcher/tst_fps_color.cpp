// Traffic-light colours of frame rates.
#include "support/testenv.h"

#include "launcher/fps_color.h"

// Feeds pairs of frame rate and ceiling from a table to the colour function and compares the hex
// strings it returns. The rows pin both limits as inclusive, green from 95 % of the ceiling and
// amber from 50 %, and expect red wherever a NaN or a ceiling of zero or less leaves no usable
// ratio.
class TestFpsColor : public QObject {
    Q_OBJECT
private slots:
    void bands_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("ceiling");
        QTest::addColumn<QString>("colour");
        const QString green = "#3ecf8e", amber = "#f5a623", red = "#ff4040";
        QTest::newRow("60 Hz, 59.6") << 59.6 << 60.0 << green;
        QTest::newRow("60 Hz, 95 % exactly") << 57.0 << 60.0 << green;
        QTest::newRow("60 Hz, 31") << 31.0 << 60.0 << amber;
        QTest::newRow("60 Hz, half exactly") << 30.0 << 60.0 << amber;
        QTest::newRow("60 Hz, 29") << 29.0 << 60.0 << red;
        // The green limit here is 0.95 * 144 = 136.8, so 137 and 136 fall on either side of it.
        QTest::newRow("144 Hz, 137 (0.951)") << 137.0 << 144.0 << green;
        QTest::newRow("144 Hz, 136 (0.944)") << 136.0 << 144.0 << amber;
        QTest::newRow("above the ceiling") << 300.0 << 144.0 << green;
        QTest::newRow("ceiling 0") << 100.0 << 0.0 << red;
        QTest::newRow("negative ceiling") << 100.0 << -60.0 << red;
        QTest::newRow("NaN value") << qQNaN() << 60.0 << red;
        QTest::newRow("NaN ceiling") << 60.0 << qQNaN() << red;
    }
    void bands()
    {
        QFETCH(double, value);
        QFETCH(double, ceiling);
        QFETCH(QString, colour);
        QCOMPARE(fps_color::fps_color(value, ceiling), colour);
    }

    void default_ceiling_is_60()
    {
        // With the ceiling left out, 57.0 sits exactly on 0.95 * 60 and 56.9 just below it.
        QCOMPARE(fps_color::fps_color(57.0), QStringLiteral("#3ecf8e"));
        QCOMPARE(fps_color::fps_color(56.9), QStringLiteral("#f5a623"));
    }
};

ZANDREL_TEST_MAIN(TestFpsColor)
#include "tst_fps_color.moc"
