#include "support/testenv.h"

#include "zandrel/runner.h"
#include "zandrel_pro/cpu_power.h"

using cpu_power::RaplCounterState;

namespace {

const QByteArray RULE =
    "# Zandrel Pro: opt-in CPU power read access (Intel RAPL).\n"
    "# Re-exposes the RAPL side-channel (PLATYPUS). Remove to revert.\n"
    "SUBSYSTEM==\"powercap\", ACTION==\"add\", KERNEL==\"intel-rapl:*\", "
    "RUN+=\"/bin/chmod -R a+r /sys/class/powercap/%k\"\n";

// A host root; with `rapl` the package-0 RAPL directory, with `counter` its
// energy_uj file.
QString host(bool rapl, const QByteArray& counter = QByteArray())
{
    const QString root = testenv::root() + QStringLiteral("/host");
    const QString dir = root + QStringLiteral("/sys/class/powercap/intel-rapl:0");
    QDir().mkpath(rapl ? dir : root + QStringLiteral("/sys/class/powercap"));
    if (!counter.isNull())
        testenv::write_file(dir + QStringLiteral("/energy_uj"), counter);
    return root;
}

// A fake pkexec that keeps its arguments (NUL-separated) and its standard
// input, and exits with `status`.
void fake_pkexec(int status)
{
    testenv::fake_tool(QStringLiteral("pkexec"),
                       QStringLiteral("printf '%s\\0' \"$@\" > '%1/pkexec.args'\ncat > '%1/pkexec.in'\nexit %2")
                           .arg(testenv::root())
                           .arg(status));
}

QList<QByteArray> pkexec_args()
{
    QByteArray a = testenv::read_file(testenv::root() + QStringLiteral("/pkexec.args"));
    if (a.isEmpty())
        return {};
    a.chop(1);
    return a.split('\0');
}

QByteArray pkexec_input()
{
    return testenv::read_file(testenv::root() + QStringLiteral("/pkexec.in"));
}

}  // namespace

class TestCpuPower : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        testenv::fresh();
        testenv::clear_fake_tools();
    }

    void watts_over_samples()
    {
        const QString root = host(true, "10000000\n");
        double now = 100.0;
        const auto clock = [&now] { return now; };

        auto r = cpu_power::read_w(std::nullopt, root, clock);
        QVERIFY(!r.watts);
        QCOMPARE(r.state, (RaplCounterState{10000000, 100.0}));

        now = 101.0;
        testenv::write_file(root + "/sys/class/powercap/intel-rapl:0/energy_uj", "75000000\n");
        r = cpu_power::read_w(r.state, root, clock);
        QCOMPARE(r.watts, std::optional<double>(65.0));
        QCOMPARE(r.state, (RaplCounterState{75000000, 101.0}));

        // Same instant: no watts.
        const auto same = cpu_power::read_w(r.state, root, clock);
        QVERIFY(!same.watts);

        // Wrap: no watts, the new value is the base.
        now = 102.0;
        testenv::write_file(root + "/sys/class/powercap/intel-rapl:0/energy_uj", "5000\n");
        r = cpu_power::read_w(r.state, root, clock);
        QVERIFY(!r.watts);
        QCOMPARE(r.state, (RaplCounterState{5000, 102.0}));
        now = 102.5;
        testenv::write_file(root + "/sys/class/powercap/intel-rapl:0/energy_uj", "10005000\n");
        r = cpu_power::read_w(r.state, root, clock);
        QCOMPARE(r.watts, std::optional<double>(20.0));
    }

    void unreadable_counter_data()
    {
        QTest::addColumn<bool>("rapl");
        QTest::addColumn<QByteArray>("counter");
        QTest::newRow("no RAPL") << false << QByteArray();
        QTest::newRow("no counter file") << true << QByteArray();
        QTest::newRow("not a number") << true << QByteArray("12x\n");
    }
    void unreadable_counter()
    {
        QFETCH(bool, rapl);
        QFETCH(QByteArray, counter);
        const QString root = host(rapl, counter);
        const auto r = cpu_power::read_w(RaplCounterState{1, 1.0}, root, [] { return 5.0; });
        QVERIFY(!r.watts);
        QVERIFY(!r.state);
    }

    // The caption says what is missing, never "Intel CPUs only": AMD
    // processors have the counter too.
    void unsupported_reason_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("starts");
        QTest::newRow("virtual machine: no powercap") << "vm" << "Not available: this system has no power-capping";
        QTest::newRow("powercap without RAPL") << "powercap" << "Not available: no RAPL energy counter";
        QTest::newRow("RAPL there") << "rapl" << "";
    }
    void unsupported_reason()
    {
        QFETCH(QString, host);
        QFETCH(QString, starts);
        QString root = testenv::host("vm");
        if (host != "vm") {
            root = testenv::root() + "/h";
            QDir().mkpath(root + "/sys/class/powercap");
            if (host == "rapl")
                QDir().mkpath(root + "/sys/class/powercap/intel-rapl:0");
        }
        const QString reason = cpu_power::unsupported_reason(root);
        QVERIFY2(starts.isEmpty() ? reason.isEmpty() : reason.startsWith(starts), qPrintable(reason));
    }

    void enable_data()
    {
        QTest::addColumn<bool>("rapl");
        QTest::addColumn<QByteArray>("counter");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("prompted");
        QTest::addColumn<bool>("result");
        QTest::newRow("granted") << true << QByteArray("123\n") << 0 << true << true;
        QTest::newRow("no RAPL: no prompt") << false << QByteArray() << 0 << false << false;
        QTest::newRow("prompt cancelled") << true << QByteArray("123\n") << 126 << true << false;
        QTest::newRow("granted but counter unreadable") << true << QByteArray() << 0 << true << false;
    }
    void enable()
    {
        QFETCH(bool, rapl);
        QFETCH(QByteArray, counter);
        QFETCH(int, status);
        QFETCH(bool, prompted);
        QFETCH(bool, result);
        const QString root = host(rapl, counter);
        fake_pkexec(status);
        QCOMPARE(cpu_power::is_supported(root), rapl);
        QCOMPARE(cpu_power::enable(root), result);
        if (!prompted) {
            QVERIFY(pkexec_args().isEmpty());
            return;
        }
        QCOMPARE(pkexec_args(), (QList<QByteArray>{"sh", "-c",
                                                  "cat > /etc/udev/rules.d/99-zandrel-rapl.rules"
                                                  " && udevadm control --reload-rules"
                                                  " && chmod -R a+r /sys/class/powercap/intel-rapl:*"}));
        QCOMPARE(pkexec_input(), RULE);
    }

    void disable_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("done") << 0;
        QTest::newRow("cancelled") << 126;
    }
    void disable()
    {
        QFETCH(int, status);
        fake_pkexec(status);
        QCOMPARE(cpu_power::disable(), status == 0);
        QCOMPARE(pkexec_args(), (QList<QByteArray>{"sh", "-c",
                                                  "rm -f /etc/udev/rules.d/99-zandrel-rapl.rules"
                                                  " && udevadm control --reload-rules"
                                                  " && chmod -R go-r /sys/class/powercap/intel-rapl:*"}));
        QCOMPARE(pkexec_input(), QByteArray());
    }

    void no_pkexec()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", testenv::bin_dir().toLocal8Bit());
        const bool enabled = cpu_power::enable(host(true, "1\n"));
        const bool disabled = cpu_power::disable();
        qputenv("PATH", path);
        QVERIFY(!enabled);
        QVERIFY(!disabled);
    }

    void is_enabled_follows_the_counter()
    {
        QVERIFY(!cpu_power::is_enabled(host(true)));
        QVERIFY(cpu_power::is_enabled(host(true, "1\n")));
    }

    void scripts_parse()
    {
        for (const char* script : {cpu_power::ENABLE_SCRIPT, cpu_power::DISABLE_SCRIPT}) {
            const runner::Result r = runner::run({"sh", "-n", "-c", QString::fromUtf8(script)});
            QVERIFY2(r.ok(), r.err.constData());
        }
    }
};

ZANDREL_TEST_MAIN(TestCpuPower)
#include "tst_cpu_power.moc"
