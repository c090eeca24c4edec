/*
 * Checks when the temperature alerts fire, what they say and how they remember earlier ones. Each
 * sequence row is a list of timed readings played through one AlertManager, so the severity and
 * last message time of each sensor carry over from step to step. A clock passed in at construction
 * replaces waiting. The remaining tests cover the display unit, a process-wide setting that has to
 * be put back, and the environment switch that lowers the limits, which has to be set before the
 * manager is built.
 */
#include "support/testenv.h"

#include "zandrel_pro/alert.h"
#include "zandrel_pro/temp_unit.h"

#include <cmath>
#include <optional>

using alert::AlertManager;
using alert::AlertMessage;
using alert::Severity;

namespace {

// One reading at a time stamp and the messages it must give, each written
// as "<sensor> <severity> <text>".
struct Step {
    // Seconds from the start of the row; sequences() adds 1000 to get the clock value.
    double t;
    // GPU stands before CPU here, while check() takes the CPU first; nullopt is a sensor without a
    // reading.
    std::optional<double> gpu;
    std::optional<double> cpu;
    // Compared in order and in full, so an empty list means the step must stay silent.
    QStringList expect;
};
using Steps = QList<Step>;

QString describe(const AlertMessage& m)
{
    return m.sensor + QLatin1Char(' ') + alert::severity_text(m.severity) + QLatin1Char(' ') + m.text;
}

const std::optional<double> none = std::nullopt;

}  // namespace

// Lets QTest carry Steps as a data column; the macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class TestAlert : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row, so a switch left in the environment cannot lower the limits for
    // the sequences.
    void init() { qunsetenv("ZANDREL_ALERT_TEST"); }

    void sequences_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::newRow("first critical reading fires CRIT without a WARN first")
            << Steps{{0, 90.0, none, {"gpu_temp crit GPU 90°C: thermal throttling risk"}}};
        // Limits are inclusive: 85.0 warns and 88.0 is critical, while 84.99 already lies below
        // the band.
        QTest::newRow("threshold reaches, just below clears")
            << Steps{{0, 85.0, none, {"gpu_temp warn GPU 85°C: running hot"}},
                     {1, 84.99, none, {}},
                     // Severity forgotten, time kept: the warning band stays
                     // silent within the cooldown, critical fires at once.
                     {2, 86.0, none, {}},
                     {3, 88.0, none, {"gpu_temp crit GPU 88°C: thermal throttling risk"}}};
        // The text rounds 85.5 to 86 and 88.5 to 88. The step at 11 s is silent because the sensor
        // is already critical and its last message is 1 s old.
        QTest::newRow("escalation ignores the cooldown, halves round to even")
            << Steps{{0, 85.5, none, {"gpu_temp warn GPU 86°C: running hot"}},
                     {10, 88.5, none, {"gpu_temp crit GPU 88°C: thermal throttling risk"}},
                     {11, 89.5, none, {}}};
        // Time counts from the last message given, so the silent reading at 60 s does not restart
        // it; 119.999 s is too early and exactly 120 s is enough.
        QTest::newRow("critical repeats only after the full cooldown")
            << Steps{{0, 90.0, none, {"gpu_temp crit GPU 90°C: thermal throttling risk"}},
                     {60, 91.0, none, {}},
                     {119.999, 91.0, none, {}},
                     {120, 89.5, none, {"gpu_temp crit GPU 90°C: thermal throttling risk"}}};
        // At 130 s the CRIT is older than 120 s, so the WARN may fire. The CRIT at 140 s comes
        // only 10 s after it, because a rise in severity does not wait.
        QTest::newRow("no fallback to WARN inside the cooldown, re-escalation at once")
            << Steps{{0, 90.0, none, {"gpu_temp crit GPU 90°C: thermal throttling risk"}},
                     {30, 86.0, none, {}},
                     {130, 86.0, none, {"gpu_temp warn GPU 86°C: running hot"}},
                     {140, 89.0, none, {"gpu_temp crit GPU 89°C: thermal throttling risk"}}};
        QTest::newRow("back to the warning band within the cooldown stays silent")
            << Steps{{0, 86.0, none, {"gpu_temp warn GPU 86°C: running hot"}},
                     {10, 70.0, none, {}},
                     {20, 86.0, none, {}}};
        // At 125 s both sensors were last reported at 0 s, so both fire again; the silent steps in
        // between did not move either time.
        QTest::newRow("both sensors, GPU first, separate cooldowns")
            << Steps{{0, 95.0, 95.0,
                      {"gpu_temp crit GPU 95°C: thermal throttling risk", "cpu_temp crit CPU 95°C: throttling risk"}},
                     {50, 95.0, 80.0, {}},
                     // The CPU's CRIT at t = 0 holds its WARN back.
                     {100, none, 88.0, {}},
                     {125, 95.0, 93.0, {"gpu_temp crit GPU 95°C: thermal throttling risk",
                                        "cpu_temp crit CPU 93°C: throttling risk"}}};
        QTest::newRow("CPU thresholds")
            << Steps{{0, none, 87.9, {}},
                     {1, none, 88.0, {"cpu_temp warn CPU 88°C: running hot"}},
                     {2, none, 92.0, {"cpu_temp crit CPU 92°C: throttling risk"}}};
        // The drop to 0.0 forgets the critical state, so 90.0 one second later counts as a new
        // rise and fires 6 s after the first message.
        QTest::newRow("a reading below every level clears the severity")
            << Steps{{0, 90.0, none, {"gpu_temp crit GPU 90°C: thermal throttling risk"}},
                     {5, 0.0, none, {}},
                     {6, 90.0, none, {"gpu_temp crit GPU 90°C: thermal throttling risk"}}};
        // Unlike the 0.0 in the row above, no value keeps the critical state, so 90.0 at 6 s is a
        // repeat within the cooldown.
        QTest::newRow("absent value leaves the state untouched")
            << Steps{{0, 90.0, none, {"gpu_temp crit GPU 90°C: thermal throttling risk"}},
                     {5, none, none, {}},
                     {6, 90.0, none, {}}};
        // An unavailable reading (a failed read) is an absent one: it
        // neither fires nor counts as the sensor having cooled.
        QTest::newRow("unavailable (NaN) is absent")
            << Steps{{0, 90.0, none, {"gpu_temp crit GPU 90°C: thermal throttling risk"}},
                     {5, std::nan(""), std::nan(""), {}},
                     {6, 90.0, none, {}}};
    }

    void sequences()
    {
        QFETCH(Steps, steps);
        double now = 0.0;
        int clock_reads = 0;
        // The clock captures now by reference, so assigning it moves the manager's time without
        // sleeping.
        AlertManager m([&] {
            ++clock_reads;
            return now;
        });
        for (const Step& s : steps) {
            now = 1000.0 + s.t;
            clock_reads = 0;
            QStringList got;
            // The four trailing arguments stay the same in each step, so the temperatures and the
            // clock alone decide the outcome.
            const QList<AlertMessage> msgs = m.check(s.cpu, s.gpu, 50.0, 10.0, 40.0, 20.0);
            for (const AlertMessage& msg : msgs) {
                got << describe(msg);
                // The message carries the unrounded reading, 85.5 where the text says 86.
                // Dereferencing is valid as long as a message comes only from a sensor that had a
                // reading.
                QCOMPARE(msg.value, msg.sensor == QLatin1String("gpu_temp") ? *s.gpu : *s.cpu);
            }
            // One clock read per check, whatever the sensors deliver, so both are judged at the
            // same moment.
            QCOMPARE(clock_reads, 1);
            QVERIFY2(got == s.expect,
                     qPrintable(QStringLiteral("t=%1: got [%2]").arg(s.t).arg(got.join(QStringLiteral("; ")))));
        }
    }

    // The pop-up's text speaks the chosen unit; thresholds and the value
    // stay °C.
    void fahrenheit()
    {
        TempUnit::instance().set("F");
        AlertManager m([] { return 1000.0; });
        const QList<AlertMessage> msgs = m.check(92.0, 95.0);
        // Restored before the comparisons, since a failing QCOMPARE returns at once and would
        // leave Fahrenheit set for later tests.
        TempUnit::instance().set("C");
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs[0].text, QStringLiteral("GPU 203°F: thermal throttling risk"));
        // 92 °C is 197.6 °F, shown as 198; the limits were still compared in °C.
        QCOMPARE(msgs[1].text, QStringLiteral("CPU 198°F: throttling risk"));
        QCOMPARE(msgs[0].value, 95.0);
    }

    void testMode_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<bool>("test_run");  // ZANDREL_TEST set, as for every test switch
        QTest::addColumn<bool>("lowered");
        QTest::newRow("exactly 1") << QByteArray("1") << true << true;
        QTest::newRow("1 outside a test run") << QByteArray("1") << false << false;
        QTest::newRow("true") << QByteArray("true") << true << false;
        QTest::newRow("01") << QByteArray("01") << true << false;
        QTest::newRow("empty") << QByteArray("") << true << false;
    }

    void testMode()
    {
        QFETCH(QByteArray, env);
        QFETCH(bool, test_run);
        QFETCH(bool, lowered);
        // Saved because one row removes it; it is put back before the first comparison, which
        // could leave the function early.
        const QByteArray test = qgetenv("ZANDREL_TEST");
        if (!test_run)
            qunsetenv("ZANDREL_TEST");
        qputenv("ZANDREL_ALERT_TEST", env);
        double now = 0.0;
        AlertManager m([&] { return now; });
        qunsetenv("ZANDREL_ALERT_TEST");  // read once, at construction
        qputenv("ZANDREL_TEST", test);

        if (!lowered) {
            QCOMPARE(m.GPU_WARN, 85.0);
            QCOMPARE(m.GPU_CRIT, 88.0);
            QCOMPARE(m.CPU_WARN, 88.0);
            QCOMPARE(m.CPU_CRIT, 92.0);
            QCOMPARE(m.COOLDOWN, 120.0);
            // 45 °C would be critical under the lowered limits, so silence shows the normal ones
            // are in force.
            QVERIFY(m.check(45.0, 45.0).isEmpty());
            return;
        }
        QCOMPARE(m.CPU_CRIT, 45.0);
        QCOMPARE(m.GPU_CRIT, 45.0);
        // 31 °C lies in the lowered warning band, below the critical limit of 45.
        const QList<AlertMessage> warn = m.check(none, 31.0);
        QCOMPARE(warn.size(), 1);
        QCOMPARE(warn[0].severity, Severity::WARN);
        now = 1.0;
        const QList<AlertMessage> crit = m.check(45.0, 45.0);
        QCOMPARE(crit.size(), 2);
        QCOMPARE(crit[0].severity, Severity::CRIT);
        QCOMPARE(crit[1].text, QStringLiteral("CPU 45°C: throttling risk"));
        // The last messages came at 1.0 s: 7.9 s later is too early, 8.0 s later is enough, so the
        // lowered cooldown is 8 s.
        now = 8.9;
        QVERIFY(m.check(46.0, 46.0).isEmpty());
        now = 9.0;
        QCOMPARE(m.check(46.0, 46.0).size(), 2);
    }
};

ZANDREL_TEST_MAIN(TestAlert)
#include "tst_alert.moc"
