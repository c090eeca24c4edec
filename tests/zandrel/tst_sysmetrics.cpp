/*
 * Feeds known kernel text to the host readers and compares the figures they give: root paths,
 * integers, temperatures, fans, memory and CPU load. A Reader is given the root folder it reads
 * below, so a test points it at a fixture tree from testenv::host() or at files it writes under
 * testenv::root(), and the figures don't depend on the machine. Rows of a _data() slot reach the
 * slot of the same name through QFETCH, with init() run before each row. Order matters in the CPU
 * tests: a Reader keeps the counters of its last call, so each file must be written before the
 * call that measures it.
 */
#include "support/testenv.h"

#include "zandrel/hostroot.h"
#include "zandrel/sysmetrics.h"

#include <sys/stat.h>

using sysmetrics::Reader;

namespace {

QStringList chip_names(const std::vector<sysmetrics::TempChip>& chips)
{
    QStringList out;
    for (const auto& c : chips)
        out << c.name;
    return out;
}

// An entry without a label gives "=20", so a missing label shows up in the comparison as well as
// the value.
QStringList labels(const sysmetrics::TempChip& chip)
{
    QStringList out;
    for (const auto& e : chip.entries)
        out << e.label + QLatin1Char('=') + QString::number(e.current);
    return out;
}

}  // namespace

class TestSysmetrics : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    void host_root_data()
    {
        QTest::addColumn<QByteArray>("test");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("root");
        QTest::newRow("test mode") << QByteArray("1") << QByteArray("/tmp/host") << QStringLiteral("/tmp/host");
        QTest::newRow("not test mode") << QByteArray() << QByteArray("/tmp/host") << QStringLiteral("/");
        QTest::newRow("empty host root") << QByteArray("1") << QByteArray() << QStringLiteral("/");
    }
    void host_root()
    {
        QFETCH(QByteArray, test);
        QFETCH(QByteArray, host);
        QFETCH(QString, root);
        qputenv("ZANDREL_TEST", test);
        qputenv("ZANDREL_HOST_ROOT", host);
        // Both results are taken before test mode is put back, and compared only after that.
        // QCOMPARE returns from the slot when it fails, so a comparison placed earlier could leave
        // ZANDREL_TEST wrong for the tests that follow.
        const QString got = hostroot::root();
        const QString stat = hostroot::path(QStringLiteral("/proc/stat"));
        qputenv("ZANDREL_TEST", "1");
        QCOMPARE(got, root);
        // With root "/" the path must come out as "/proc/stat", not "//proc/stat", so the root is
        // not simply put in front.
        QCOMPARE(stat, root == "/" ? QStringLiteral("/proc/stat") : root + QStringLiteral("/proc/stat"));
        // The two-argument form takes its root from the caller instead of the environment, and
        // joins "/h/" and "/sys" with a single slash.
        QCOMPARE(hostroot::path(QStringLiteral("/h/"), QStringLiteral("/sys")), QStringLiteral("/h/sys"));
    }

    void parse_int_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << QByteArray("54000\n") << qint64(54000) << true;
        QTest::newRow("padded") << QByteArray("  -7 \n") << qint64(-7) << true;
        QTest::newRow("float") << QByteArray("1.5") << qint64(0) << false;
        QTest::newRow("empty") << QByteArray("\n") << qint64(0) << false;
        QTest::newRow("junk") << QByteArray("12ab") << qint64(0) << false;
        QTest::newRow("plus sign") << QByteArray("+5") << qint64(5) << true;
        // One sign is allowed, not two. A parser that drops the plus and hands on the rest would
        // read this as -5.
        QTest::newRow("two signs") << QByteArray("+-5") << qint64(0) << false;
    }
    void parse_int()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, value);
        QFETCH(bool, ok);
        const auto got = hostroot::parse_int(text);
        QCOMPARE(got.has_value(), ok);
        if (ok)
            QCOMPARE(*got, value);
    }

    // Chips in hwmon-number order, entries in index order (temp10 after
    // temp6), same-name chips merged, unreadable entries left out.
    void sensors_on_fixture_hosts()
    {
        Reader ryzen(testenv::host("ryzen-radeon"));
        const auto t = ryzen.temperatures();
        QCOMPARE(chip_names(t), (QStringList{"nvme", "amdgpu", "k10temp", "nct6798"}));
        // Merging keeps entries whose labels are equal: both "edge" readings stay, told apart only
        // by their place in the list.
        QCOMPARE(labels(t[1]), (QStringList{"edge=45", "edge=54", "junction=61", "mem=58"}));
        // The fraction of a degree survives: readings come in thousandths and are neither cut nor
        // rounded to one decimal.
        QCOMPARE(labels(t[2]), (QStringList{"Tctl=65.25", "Tccd1=58.125"}));
        QVERIFY(t[2].entries[0].input.endsWith("/sys/class/hwmon/hwmon2/temp1_input"));
        const auto fans = ryzen.fans();
        QCOMPARE(fans.size(), size_t(2));
        QCOMPARE(fans[0].name, QStringLiteral("amdgpu"));
        QCOMPARE(fans[1].name, QStringLiteral("nct6798"));
        QCOMPARE(fans[1].entries.size(), size_t(4));
        // Fan speeds are taken as they stand in the file, without the division by 1000 that
        // temperatures get.
        QCOMPARE(fans[1].entries[1].current, 1143.0);
        QCOMPARE(fans[1].entries[1].label, QString());

        Reader intel(testenv::host("intel-nvidia"));
        const auto it = intel.temperatures();
        QCOMPARE(chip_names(it), (QStringList{"acpitz", "nvme", "coretemp"}));
        QCOMPARE(labels(it[2]), (QStringList{"Package id 0=58", "Core 0=55", "Core 4=57", "Core 8=54", "Core 12=56"}));
        QCOMPARE(it[0].entries[0].label, QString());
    }

    void sensors_numeric_order_and_broken_entries()
    {
        const QString root = testenv::root() + "/host";
        const QString h = root + "/sys/class/hwmon/";
        // hwmon10 is both written first and first in text order, so "early" can lead only if the
        // numbers are compared as numbers. The same goes for temp10 and temp2 below.
        testenv::write_file(h + "hwmon10/name", "late\n");
        testenv::write_file(h + "hwmon10/temp1_input", "10000\n");
        testenv::write_file(h + "hwmon2/name", "early\n");
        testenv::write_file(h + "hwmon2/temp10_input", "30000\n");
        testenv::write_file(h + "hwmon2/temp2_input", "20000\n");
        testenv::write_file(h + "hwmon2/temp3_input", "N/A\n");
        testenv::write_file(h + "hwmon3/temp1_input", "1000\n");  // no name: left out
        testenv::write_file(h + "hwmon4/name", "early\n");
        testenv::write_file(h + "hwmon4/temp1_input", "40000\n");
        // A chip with a name but no reading is dropped, not listed with an empty entry list.
        testenv::write_file(h + "hwmon5/name", "empty\n");
        const auto t = Reader(root).temperatures();
        QCOMPARE(chip_names(t), (QStringList{"early", "late"}));
        // 20 and 30 come from hwmon2, where temp3 is skipped as unreadable; 40 is added from
        // hwmon4, which has the same name.
        QCOMPARE(labels(t[0]), (QStringList{"=20", "=30", "=40"}));
        QVERIFY(Reader(testenv::root() + "/nothing").temperatures().empty());
    }

    void memory_on_fixture()
    {
        const auto m = Reader(testenv::host("intel-nvidia")).memory();
        QVERIFY(m.has_value());
        // The file counts in units of 1024 bytes. The factor is applied in 64 bits because the
        // product, about 33 billion, does not fit in 32.
        QCOMPARE(m->total, qint64(32617016) * 1024);
        QCOMPARE(m->available, qint64(24012345) * 1024);
        // (32617016 - 24012345) / 32617016 = 26.38...%
        QCOMPARE(m->percent, 26.4);
        QVERIFY(!Reader(testenv::root() + "/nothing").memory().has_value());
    }

    void memory_missing_available()
    {
        const QString root = testenv::root() + "/host";
        testenv::write_file(root + "/proc/meminfo", "MemTotal: 1000 kB\nMemFree: 500 kB\n");
        // MemFree does not stand in for MemAvailable; without the latter there is no result at
        // all.
        QVERIFY(!Reader(root).memory().has_value());
    }

    // Idle and iowait count as idle; each call measures since the previous
    // call of the same reader.
    void cpu_percent_since_previous_call()
    {
        const QString root = testenv::root() + "/host";
        const QString stat = root + "/proc/stat";
        // user nice system idle iowait irq softirq steal guest guest_nice
        testenv::write_file(stat, "cpu  100 0 100 700 100 0 0 0 50 0\ncpu0 1 2 3\n");
        Reader a(root);
        QCOMPARE(a.cpu_percent(), 20.0);  // since boot: 200 busy of 1000
        testenv::write_file(stat, "cpu  150 0 120 900 130 0 0 0 90 0\n");
        // +300 total, +70 busy, guest not counted twice: 23.33... -> 23.3
        QCOMPARE(a.cpu_percent(), 23.3);
        // The counters are unchanged, so the total grew by 0; the result is 0.0 and not a division
        // by zero.
        QCOMPARE(a.cpu_percent(), 0.0);  // no time passed
        Reader b(root);
        QCOMPARE(b.cpu_percent(), 20.8);  // its own baseline: 270 of 1300 since boot
    }

    // A counter that steps backwards (iowait does on some kernels) adds
    // nothing; it does not eat the time the other counters gained.
    void cpu_percent_counter_steps_back()
    {
        const QString root = testenv::root() + "/host";
        const QString stat = root + "/proc/stat";
        testenv::write_file(stat, "cpu  100 0 100 700 100 0 0 0\n");
        Reader r(root);
        QCOMPARE(r.cpu_percent(), 20.0);
        // The iowait step counts as 0, giving 100 busy of 200. Summed with its sign, the total
        // would be 150 and the result 66.7.
        testenv::write_file(stat, "cpu  200 0 100 800 50 0 0 0\n");  // +100 busy, +100 idle, iowait -50
        QCOMPARE(r.cpu_percent(), 50.0);
        testenv::write_file(stat, "cpu  300 0 100 900 60 0 0 0\n");  // counted from the lower iowait
        // The baseline follows the counter down to 50, so iowait adds 10 here. Had it stayed at
        // 100, the result would be 100 of 200, or 50.0.
        QCOMPARE(r.cpu_percent(), 47.6);  // 100 of 210
    }

    // Figures no machine has are unknown, never a wrapped number.
    void memory_impossible_figures_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        // Multiplied by 1024 in 64 bits, this figure would wrap to -1024.
        QTest::newRow("total bytes past 64 bits")
            << QByteArray("MemTotal: 9223372036854775807 kB\nMemAvailable: 1 kB\n");
        QTest::newRow("negative available") << QByteArray("MemTotal: 1000 kB\nMemAvailable: -5 kB\n");
        // This one would wrap to exactly 0, which looks like a valid "nothing available". The
        // range therefore has to be checked on the figure as read, before it is multiplied.
        QTest::newRow("most negative available")
            << QByteArray("MemTotal: 1000\nMemAvailable: -9223372036854775808\n");
        QTest::newRow("available above total") << QByteArray("MemTotal: 1000 kB\nMemAvailable: 2000 kB\n");
        // Zero is refused as a total because the percentage divides by it.
        QTest::newRow("total zero") << QByteArray("MemTotal: 0 kB\nMemAvailable: 0 kB\n");
    }
    void memory_impossible_figures()
    {
        QFETCH(QByteArray, meminfo);
        const QString root = testenv::root() + "/host";
        testenv::write_file(root + "/proc/meminfo", meminfo);
        QVERIFY(!Reader(root).memory().has_value());
    }

    // Something else than a small kernel file where one is expected: a
    // FIFO nobody writes, an endless device, a file far too long. Each read
    // ends at once with no value (the watchdog fails a read that blocks).
    void odd_files_give_no_value_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("over-size file") << "big";
    }
    void odd_files_give_no_value()
    {
        QFETCH(QString, kind);
        const QString root = testenv::root() + "/host";
        const QString dir = root + "/sys/class/hwmon/hwmon0";
        testenv::write_file(dir + "/name", "k10temp\n");
        // A good reading beside the odd one shows that a bad file costs only its own entry, not
        // the whole chip.
        testenv::write_file(dir + "/temp2_input", "41000\n");
        const QString input = dir + "/temp1_input";
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The
        // big file starts with a valid number followed by 4 MiB of blanks, so it would parse as
        // 41000 if it were read whole and trimmed.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", input));
        else
            testenv::write_file(input, "41000" + QByteArray(4 << 20, ' ') + "\n");

        // Runs in a child process, so a read that hangs or crashes ends as an empty result here
        // and doesn't take the test program with it.
        const auto result = testenv::in_child([&] {
            QByteArray out;
            out += hostroot::read_int(input).has_value() ? "value" : "none";
            // A refused read counts as bounded too, through the one-byte fallback. Only content
            // longer than the limit of 4096 fails.
            out += hostroot::read_file(input, 4096).value_or("x").size() <= 4096 ? " bounded" : " unbounded";
            const auto chips = Reader(root).temperatures();
            for (const auto& e : chips.at(0).entries)
                out += " " + QByteArray::number(e.current);
            return out;
        });
        QVERIFY2(result.has_value(), "the read blocked or crashed");
        QCOMPARE(*result, QByteArray("none bounded 41"));
    }

    void cpu_percent_unreadable()
    {
        Reader r(testenv::root() + "/nothing");
        // An unreadable counter file must be told apart from 0.0, which means an idle machine.
        QVERIFY(!reading::available(r.cpu_percent()));
    }

    void round1_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("down") << 26.38 << 26.4;
        // 0.25 is exact in binary, so this is a real tie and goes to the even digit 2, where
        // rounding half up would give 0.3.
        QTest::newRow("exact tie to even") << 0.25 << 0.2;
        QTest::newRow("just below a tie") << 0.35 << 0.3;  // 0.35 is 0.34999... in binary
        QTest::newRow("whole") << 100.0 << 100.0;
    }
    void round1()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(sysmetrics::round1(in), out);
    }
};

ZANDREL_TEST_MAIN(TestSysmetrics)
#include "tst_sysmetrics.moc"
