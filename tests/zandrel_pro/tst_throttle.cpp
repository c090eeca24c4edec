/*
 * Tests how a mask of throttle reason bits becomes a state with an ordered reason list, a summary,
 * detail sentences and a severity, and how detect() obtains that mask from NVML. The decode rows
 * pass masks straight in and need no driver. The detect rows describe a driver as text, which
 * testenv::fake_nvml() puts in place before the call. init() runs before each row, so it is the
 * place for a common starting state.
 */
#include "support/testenv.h"
#include "zandrel_pro/throttle.h"

using throttle::ThrottleReason;
using Reasons = std::vector<ThrottleReason>;
// Makes the list of reasons known to Qt's type system, so that it can be a column type for
// addColumn() and QFETCH.
Q_DECLARE_METATYPE(Reasons)

class TestThrottle : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    void decode_data()
    {
        QTest::addColumn<quint64>("mask");
        QTest::addColumn<bool>("throttling");
        QTest::addColumn<Reasons>("reasons");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QString>("severity");

        const QString full = QStringLiteral("No throttling: running at full speed.");
        const QString app = QStringLiteral("An application or the driver has set a maximum clock limit.");
        const QString power = QStringLiteral("GPU is drawing more than its configured TDP cap.");
        const QString hw_thermal = QStringLiteral("GPU is overheating: clocks reduced to protect hardware.");
        const QString brake = QStringLiteral("Motherboard is limiting power delivery via PCIe power brake.");

        QTest::newRow("0 nothing") << quint64(0) << false << Reasons{} << full << QStringList{} << "none";
        // Idle is listed as a reason but is no throttling: summary, details and severity stay as
        // for mask 0.
        QTest::newRow("1 idle") << quint64(1) << false << Reasons{ThrottleReason::IDLE} << full << QStringList{}
                                << "none";
        // 3 is 1 + 2, idle and application clock. A limit set on purpose gives severity info and
        // leaves throttling false; idle adds no detail sentence.
        QTest::newRow("3 idle+app clock")
            << quint64(3) << false << Reasons{ThrottleReason::IDLE, ThrottleReason::APP_CLOCK}
            << "Intentional clock limit active" << QStringList{app} << "info";
        QTest::newRow("4 power cap") << quint64(4) << true << Reasons{ThrottleReason::POWER_LIMIT}
                                     << "Power limit hit" << QStringList{power} << "warn";
        // 68 is 4 + 64. The summary joins both reasons with a plus sign, and the worse one sets
        // the severity: the power cap alone gives warn, the hardware thermal bit lifts it to crit.
        QTest::newRow("68 power+hw thermal")
            << quint64(68) << true << Reasons{ThrottleReason::POWER_LIMIT, ThrottleReason::HW_THERMAL}
            << "Power limit hit + Thermal throttling" << QStringList{power, hw_thermal} << "crit";
        // 129 is 1 + 128. Idle leaves no trace in the summary once a real limit is present.
        QTest::newRow("129 idle+power brake")
            << quint64(129) << true << Reasons{ThrottleReason::IDLE, ThrottleReason::POWER_BRAKE} << "Power brake"
            << QStringList{brake} << "crit";
        // A bit that stands for no known reason is dropped, so the result equals that of mask 0.
        QTest::newRow("512 unknown bit") << quint64(512) << false << Reasons{} << full << QStringList{} << "none";
        // Performance reasons come first in the details, whatever their bits.
        QTest::newRow("258 display+app+power")
            << quint64(2 | 4 | 256) << true
            << Reasons{ThrottleReason::APP_CLOCK, ThrottleReason::POWER_LIMIT, ThrottleReason::DISPLAY_CLK}
            << "Power limit hit"
            << QStringList{power, app,
                           QStringLiteral("Clocks are constrained by the active display output settings.")}
            << "warn";
        QTest::newRow("16 sync boost")
            << quint64(16) << false << Reasons{ThrottleReason::SYNC_BOOST} << "Intentional clock limit active"
            << QStringList{QStringLiteral("Clocks are locked for synchronisation across multiple GPUs.")} << "info";
        // 40 is 8 + 32. Two performance reasons together still give warn; the number of reasons
        // does not raise the severity.
        QTest::newRow("8+32 slowdown+sw thermal")
            << quint64(40) << true << Reasons{ThrottleReason::HW_SLOWDOWN, ThrottleReason::SW_THERMAL}
            << "Hardware slowdown + Software thermal limit"
            << QStringList{QStringLiteral("GPU protection circuit triggered: thermal or power conditions critical."),
                           QStringLiteral("Driver is reducing clocks due to high temperature.")}
            << "warn";
        // The reasons must equal ALL_REASONS in content and order, even with the unknown bits set.
        // The empty detail list is only a filler: decode() counts the sentences for this mask
        // instead of comparing them.
        QTest::newRow("all bits") << ~quint64(0) << true << throttle::ALL_REASONS
                                  << "Power limit hit + Hardware slowdown + Software thermal limit + "
                                     "Thermal throttling + Power brake"
                                  << QStringList{} << "crit";
    }

    void decode()
    {
        QFETCH(quint64, mask);
        QFETCH(bool, throttling);
        QFETCH(Reasons, reasons);
        QFETCH(QString, summary);
        QFETCH(QStringList, details);
        QFETCH(QString, severity);

        const throttle::ThrottleState s = throttle::decode(mask);
        // A decoded mask is supported in every row, even when it is 0: no throttling is not the
        // same as no answer from the driver.
        QVERIFY(s.supported);
        QCOMPARE(s.throttling, throttling);
        QVERIFY(s.reasons == reasons);
        QCOMPARE(s.summary, summary);
        if (mask != ~quint64(0))
            QCOMPARE(s.details, details);
        else
            QCOMPARE(s.details.size(), 8);  // every flag but idle
        QCOMPARE(s.severity(), severity);
    }

    // detect() asks NVML afresh each time: init, handle, mask.
    void detect_data()
    {
        QTest::addColumn<QByteArray>("nvml");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("summary");

        const QString off = QStringLiteral("Throttle detection unavailable (NVML / NVIDIA driver required).");
        QTest::newRow("no driver") << QByteArray() << false << off;
        // A valid mask is given as well, so only the failing init can make the result unsupported.
        QTest::newRow("init fails") << QByteArray("init = fail\ndevice.0.throttle = 4\n") << false << off;
        // Only device 1 exists, and detect() without an argument asks device 0.
        QTest::newRow("no device 0") << QByteArray("device.1.throttle = 4\n") << false << off;
        // Device 0 is found, but it has no throttle value, so the last of the three steps fails.
        QTest::newRow("query unsupported") << QByteArray("device.0.name = X\n") << false << off;
        // 0x44 is 64 + 4 = 68, so the summary is the one that the decode row for 68 expects.
        QTest::newRow("power cap") << QByteArray("device.0.throttle = 0x44\n") << true
                                   << QStringLiteral("Power limit hit + Thermal throttling");
    }

    void detect()
    {
        QFETCH(QByteArray, nvml);
        QFETCH(bool, supported);
        QFETCH(QString, summary);
        // An empty text means that no fake driver is put in place at all, not one with empty
        // settings.
        if (!nvml.isEmpty())
            testenv::fake_nvml(nvml);
        const throttle::ThrottleState s = throttle::detect();
        QCOMPARE(s.supported, supported);
        QCOMPARE(s.summary, summary);
        // An unsupported state must be quiet: a caller that looks at the severity alone sees none,
        // not a stale or invented limit.
        if (!supported) {
            QVERIFY(!s.throttling);
            QVERIFY(s.reasons.empty());
            QVERIFY(s.details.isEmpty());
            QCOMPARE(s.severity(), QStringLiteral("none"));
        }
    }

    void detect_is_not_latched()
    {
        // The first call fails at init and the second finds a working driver in the same process,
        // so a failure must not be remembered.
        testenv::fake_nvml("init = fail\n");
        QVERIFY(!throttle::detect().supported);
        testenv::fake_nvml("device.0.throttle = 1\ndevice.1.throttle = 128\n");
        // Device 0 is idle (1) and device 1 has the power brake bit (128). The different
        // severities show that the argument picks the device.
        QCOMPARE(throttle::detect().severity(), QStringLiteral("none"));
        QCOMPARE(throttle::detect(1).severity(), QStringLiteral("crit"));
    }
};

ZANDREL_TEST_MAIN(TestThrottle)
#include "tst_throttle.moc"
