/*
 * Checks interface listing, default interface choice and rate sampling against a made-up
 * /proc/net/dev below the test root. A test writes the counters it needs, passes that root to
 * net_io and compares the answers. The sampling tests also hand in their own clock, so elapsed
 * time is exact and no test has to wait.
 */
#include "support/testenv.h"
#include "zandrel/reading.h"
#include "zandrel_pro/net_io.h"

namespace {

const QByteArray HEADER =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier "
    "compressed\n";

// One /proc/net/dev line: name, received and transmitted bytes.
QByteArray line(const QByteArray& name, quint64 rx, quint64 tx)
{
    // Received bytes are the first number after the colon and transmitted bytes the ninth; the
    // other columns are fixed filler.
    return "  " + name + ": " + QByteArray::number(rx) + "     120    0    0    0     0          0         0 " +
           QByteArray::number(tx) + "     80    0    0    0     0       0          0\n";
}

// Writes <root>/proc/net/dev and returns the root.
QString host(const QByteArray& body)
{
    // The path is the same on each call within a test, so calling host() again changes the
    // counters that an existing sampler reads.
    const QString root = testenv::root() + QStringLiteral("/host");
    testenv::write_file(root + QStringLiteral("/proc/net/dev"), HEADER + body);
    return root;
}

}  // namespace

namespace {

// Both directions must be unavailable; a pair with just one usable rate does not count.
bool unavailable(const std::pair<double, double>& rates)
{
    return !reading::available(rates.first) && !reading::available(rates.second);
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot it is named after.
class TestNetIo : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so no row depends on files left by
    // another.
    void init() { testenv::fresh(); }

    void listing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("best");

        // The skipped names carry larger counters than wlp3s0 with 20, so they would win if the
        // filter missed one.
        QTest::newRow("skipped prefixes")
            << line("lo", 900, 900) + line("enp5s0", 10, 1) + line("docker0", 50, 5) + line("veth12ab", 70, 7) +
                   line("wlp3s0", 20, 2) + line("br-1a2b", 90, 9) + line("virbr0", 90, 9) + line("tun0", 90, 9) +
                   line("tap0", 90, 9) + line("loop9", 90, 9)
            << QStringList{"enp5s0", "wlp3s0"} << "wlp3s0";
        // Only received bytes decide: 500 equals 500, so eth0 stays, although eth1 has the larger
        // sum, 509 against 501.
        QTest::newRow("tie keeps earlier") << line("eth0", 500, 1) + line("eth1", 500, 9) << QStringList{"eth0", "eth1"}
                                           << "eth0";
        QTest::newRow("only skipped") << line("lo", 5, 5) + line("docker0", 9, 9) << QStringList{} << "";
        // The listing still names all three, but the search for the best stops at eth1, so the 900
        // of eth2 is never compared with the 5 of eth0.
        QTest::newRow("unparsable count ends the scan")
            << line("eth0", 5, 5) + "  eth1: x 1 2\n" + line("eth2", 900, 9) << QStringList{"eth0", "eth1", "eth2"}
            << "eth0";
        QTest::newRow("line without a name") << line("eth0", 5, 5) + line("", 900, 9) << QStringList{"eth0"}
                                             << "eth0";
        // This is the largest quint64; parsing it as a signed 64-bit number would lose the row to
        // eth0.
        QTest::newRow("huge counter") << line("eth0", 5, 5) + line("eth1", 18446744073709551615ull, 9)
                                      << QStringList{"eth0", "eth1"} << "eth1";
    }

    void listing()
    {
        QFETCH(QByteArray, body);
        const QString root = host(body);
        QTEST(net_io::list_interfaces(root), "list");
        QTEST(net_io::default_interface(root), "best");
    }

    void missing_file()
    {
        const QString root = testenv::root() + QStringLiteral("/nothing");
        QVERIFY(net_io::list_interfaces(root).isEmpty());
        QCOMPARE(net_io::default_interface(root), QString());
        net_io::NetSampler s(root, [] { return 1.0; });
        QVERIFY(unavailable(s.sample("eth0")));
        QVERIFY(!s.missing());  // nothing was read that could lack it
    }

    // A rate needs two readings: the first (at start, or when an interface
    // comes back) primes and gives none, never a made-up 0.0.
    void sampling()
    {
        double now = 100.0;
        const QString root = host(line("eth0", 1'000'000, 500'000));
        // The clock captures now by reference, so assigning to now moves the sampler's time.
        net_io::NetSampler s(root, [&] { return now; });
        QVERIFY(unavailable(s.sample("eth0")));  // primes
        QVERIFY(!s.missing());

        now = 101.0;
        host(line("eth0", 3'500'000, 1'500'000));
        // Rates are in millions of bytes per second: (3,500,000 - 1,000,000) / 1 s gives 2.5.
        QCOMPARE(s.sample("eth0"), std::make_pair(2.5, 1.0));

        // No time passed: no rate, the base stays.
        host(line("eth0", 9'000'000, 1'500'000));
        QVERIFY(unavailable(s.sample("eth0")));

        // Received counter reset; the new value becomes the base.
        now = 103.0;
        host(line("eth0", 1'000, 3'500'000));
        // Two seconds have passed since the base at 101, so transmit is 2,000,000 / 2 s = 1.0,
        // while the receive counter that went backwards gives 0.0.
        QCOMPARE(s.sample("eth0"), std::make_pair(0.0, 1.0));
        now = 104.0;
        host(line("eth0", 501'000, 3'500'000));
        // Measured from the reset value: 501,000 - 1,000 over 1 s is 0.5. The idle transmit side
        // is a real 0.0, not an unavailable rate.
        QCOMPARE(s.sample("eth0"), std::make_pair(0.5, 0.0));

        // The interface vanishes (unavailable): primes again on its return.
        now = 105.0;
        host(line("eth1", 1, 1));
        QVERIFY(unavailable(s.sample("eth0")));
        QVERIFY(s.missing());
        now = 106.0;
        host(line("eth0", 99'000'000, 99'000'000));
        // Had the base from 104 survived the gap, this would report a false receive rate of about
        // 49.2.
        QVERIFY(unavailable(s.sample("eth0")));
        QVERIFY(!s.missing());
        now = 107.0;
        host(line("eth0", 100'000'000, 99'000'000));
        QCOMPARE(s.sample("eth0"), std::make_pair(1.0, 0.0));
    }

    // No counters for the name: the rates are unavailable on every call,
    // never 0.0; only a name the file does not list is missing.
    void unknown_interface_data()
    {
        QTest::addColumn<QString>("iface");
        QTest::addColumn<bool>("missing");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("absent") << QStringLiteral("wlan9") << true;
        // The line names eth1 but has three numbers, too few to reach the transmitted bytes, so
        // the interface is present without usable counters.
        QTest::newRow("malformed line") << QStringLiteral("eth1") << false;
    }

    void unknown_interface()
    {
        QFETCH(QString, iface);
        double now = 0.0;
        net_io::NetSampler s(host(line("eth0", 1, 1) + "  eth1: 5 6 7\n"), [&] { return now; });
        // The first call would be unavailable through priming alone; the later ones, with time
        // moving on, show that no rate ever appears.
        for (int i = 0; i < 3; ++i) {
            now += 1.0;
            QVERIFY(unavailable(s.sample(iface)));
            QTEST(s.missing(), "missing");
        }
    }

    // The fixture hosts follow the host root of the environment.
    void fixture_host()
    {
        testenv::use_host(QStringLiteral("intel-nvidia"));
        const QStringList names = net_io::list_interfaces();
        QVERIFY(!names.isEmpty());
        QVERIFY(names.contains(net_io::default_interface()));
        QVERIFY(!names.contains(QStringLiteral("lo")));
    }
};

// Because the Q_OBJECT class lives in a .cpp file, its generated moc code is included below, after
// the class definition it needs.
ZANDREL_TEST_MAIN(TestNetIo)
#include "tst_net_io.moc"
