/*
 * Checks the exact text that record_view makes from durations, temperatures and timestamps. The
 * three number formatters each have a _data slot that fills a table, and QtTest runs the slot of
 * the matching name once per row; the timestamp case compares directly.
 */
#include "support/testenv.h"

#include "zandrel_pro/ui/record_view.h"

#include <QLocale>

class TestRecordView : public QObject {
    Q_OBJECT

private slots:
    // A locale with a decimal comma changes nothing.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void elapsed_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << "00m 00s";
        QTest::newRow("fraction cut off") << 59.9 << "00m 59s";
        QTest::newRow("minutes") << 425.0 << "07m 05s";
        // 3725 is 1 * 3600 + 2 * 60 + 5. The hour has no leading zero, while minutes and seconds
        // keep two digits.
        QTest::newRow("hour folded") << 3725.0 << "1h 02m 05s";
        QTest::newRow("one hour, two minutes, nine seconds") << 3729.0 << "1h 02m 09s";
        QTest::newRow("clock stepped back") << -5.0 << "00m 00s";
    }

    void elapsed()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(record_view::elapsed(seconds), text);
    }

    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("under a minute") << 42.7 << "00m 42s";
        // 7503 is 125 * 60 + 3: minutes run on past 59 here, where elapsed would fold them into
        // hours.
        QTest::newRow("hours stay minutes") << 7503.0 << "125m 03s";
        QTest::newRow("negative") << -3.0 << "00m 00s";
    }

    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(record_view::duration(seconds), text);
    }

    void degrees_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // A tie goes to the even neighbour, so 64.5 gives 64 and 73.5 gives 74; rounding halves up
        // would give 65 here.
        QTest::newRow("half to even, down") << 64.5 << "64°C";
        QTest::newRow("above half") << 64.6 << "65°C";
        QTest::newRow("72.5") << 72.5 << "72°C";
        QTest::newRow("72.51") << 72.51 << "73°C";
        QTest::newRow("half to even, up") << 73.5 << "74°C";
    }

    void degrees()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(record_view::degrees(value), text);
    }

    void localTime()
    {
        // Built from local time, so the expected text does not depend on the machine's time zone.
        // The added 0.9 s must be cut off: rounding would turn 21:45:59 into 21:46:00.
        const double t = QDateTime(QDate(2024, 6, 7), QTime(21, 45, 59)).toSecsSinceEpoch() + 0.9;
        QCOMPARE(record_view::date_minutes(t), QStringLiteral("2024-06-07 21:45"));
        QCOMPARE(record_view::local_time(t, "%Y-%m-%d  %H:%M:%S"), QStringLiteral("2024-06-07  21:45:59"));
    }
};

ZANDREL_TEST_MAIN(TestRecordView)
#include "tst_record_view.moc"
