/*
 * Checks the names, clocks, sizes and loads that are read from a Linux host and, for NVIDIA cards,
 * from NVML. Most tests write a few proc and sys files under a temporary root and pass that root
 * to the getter; others switch to a recorded host and call it without a root. GPU getters also
 * take a Config, whose backend and card settings decide which source is asked. Some results are
 * remembered for the life of the process, so the caches are reset before each test. Where it
 * matters how often NVML is called, the tests count lines in the log of the fake library.
 */
#include "support/testenv.h"
#include "zandrel/config.h"
#include "zandrel_pro/hwinfo.h"

#include <QFile>

namespace {

// A folder of its own, apart from the config file that config() places in the test root.
QString tmp_root()
{
    return testenv::root() + QStringLiteral("/host");
}

void put(const QString& rel, const QByteArray& data)
{
    testenv::write_file(tmp_root() + QLatin1Char('/') + rel, data);
}

// Lines are matched by how they start, so a versioned call such as nvmlInit_v2 counts as nvmlInit.
int count_lines(const QString& log, const QByteArray& prefix)
{
    int n = 0;
    for (const QByteArray& l : testenv::read_file(log).split('\n'))
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

}  // namespace

class TestHwinfo : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _config;

    // Builds a new Config and destroys the one before, so a reference from an earlier call is no
    // longer valid. Tests that change a setting halfway use set() on the object they already have.
    Config& config(const QString& backend = QStringLiteral("auto"), int index = 0,
                   const QString& card = QStringLiteral("card0"))
    {
        _config = std::make_unique<Config>(testenv::root() + QStringLiteral("/config.yaml"));
        _config->set(QStringLiteral("gpu_backend"), backend);
        _config->set(QStringLiteral("gpu_index"), index);
        _config->set(QStringLiteral("gpu_card"), card);
        return *_config;
    }

private slots:
    void init()
    {
        testenv::fresh();
        // Names, file lists and the state of NVML outlive a single call. Without the reset, a test
        // would see what an earlier one left behind.
        hwinfo::Caches::instance().reset();
    }

    void clean_name_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("amd") << " AMD Ryzen 9 5900X 12-Core Processor" << "AMD Ryzen 9 5900X 12-Core";
        // The marks, the word CPU and the clock after the @ all go, and the double blanks this
        // leaves are closed up.
        QTest::newRow("intel with clock") << " Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz" << "Intel Core i7-8700K";
        QTest::newRow("intel gen") << "11th Gen Intel(R) Core(TM) i5-1135G7 @ 2.40GHz" << "11th Gen Intel Core i5-1135G7";
        QTest::newRow("plain, blanks") << "  Some \t  Plain  Name  " << "Some Plain Name";
        // The clock is cut only when a blank stands before the @, so an @ inside a name is kept.
        QTest::newRow("@ without blank kept") << "Chip@3GHz" << "Chip@3GHz";
        QTest::newRow("marks are case-sensitive") << "Maker(r) cpu processor" << "Maker(r) cpu processor";
        // CPU is removed even in the middle of a word. The row holds this behaviour in place.
        QTest::newRow("CPU inside a word") << "Quad-CPUx Processor" << "Quad-x";
        QTest::newRow("empty") << "" << "";
    }

    void clean_name()
    {
        QFETCH(QString, raw);
        QTEST(hwinfo::clean_cpu_name(raw), "clean");
    }

    void cpu_name_of_fixture_hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::newRow("ryzen") << "ryzen-radeon" << "AMD Ryzen 9 7950X 16-Core";
        QTest::newRow("intel") << "intel-nvidia" << "13th Gen Intel Core i7-13700K";
        QTest::newRow("laptop") << "intel-laptop" << "11th Gen Intel Core i5-1135G7";
    }

    void cpu_name_of_fixture_hosts()
    {
        QFETCH(QString, host);
        // The host is chosen before the call, because cpu_name() without a root reads it and
        // remembers the result.
        testenv::use_host(host);
        QTEST(hwinfo::cpu_name(), "name");
    }

    // No "model name" line: "" on every call, without reading again.
    void cpu_name_cached_when_empty()
    {
        put("proc/cpuinfo", "processor\t: 0\nvendor_id\t: ARM\n");
        QCOMPARE(hwinfo::cpu_name(tmp_root()), QString());
        put("proc/cpuinfo", "model name\t: Late Chip\n");
        // The file now has a name, but the empty result of the first call is remembered too, so a
        // host without the line is not read again and again.
        QCOMPARE(hwinfo::cpu_name(tmp_root()), QString());
        hwinfo::Caches::instance().reset();
        QCOMPARE(hwinfo::cpu_name(tmp_root()), QStringLiteral("Late Chip"));
    }

    void cpu_freq_data()
    {
        QTest::addColumn<QStringList>("scaling");  // one value per CPU; "-" for no file
        QTest::addColumn<QByteArray>("cpuinfo");   // empty: no file
        QTest::addColumn<double>("mhz");

        // The last line is not a number and is skipped, which leaves 3400.25 as the highest. The
        // blanks around the colon differ on purpose.
        const QByteArray info = "processor: 0\ncpu MHz\t\t: 2200.500\nprocessor: 1\ncpu MHz : 3400.25\ncpu MHz:1.2.3\n";
        // The frequency files are in kHz, so 4650000 gives 4650 MHz. They win over cpuinfo as soon
        // as one of them has a usable value.
        QTest::newRow("highest core") << QStringList{"1800000", "4650000", "3900000"} << info << 4650.0;
        QTest::newRow("unreadable skipped") << QStringList{"x", "2100000"} << info << 2100.0;
        // A zero counts as no reading. Otherwise the result would be 0 MHz and cpuinfo would not
        // be asked.
        QTest::newRow("all zero: cpuinfo") << QStringList{"0", "0"} << info << 3400.25;
        QTest::newRow("none: cpuinfo") << QStringList{"-", "garbage"} << info << 3400.25;
        QTest::newRow("neither") << QStringList{"0"} << QByteArray() << reading::UNAVAILABLE;
        QTest::newRow("cpuinfo without MHz") << QStringList{} << QByteArray("processor: 0\n") << reading::UNAVAILABLE;
    }

    void cpu_freq()
    {
        QFETCH(QStringList, scaling);
        QFETCH(QByteArray, cpuinfo);
        for (int i = 0; i < scaling.size(); ++i) {
            const QString dir = QStringLiteral("sys/devices/system/cpu/cpu%1/cpufreq/").arg(i);
            // For "-" the folder is made with another file in it, so the CPU has a cpufreq folder
            // but no current frequency.
            if (scaling[i] != QLatin1String("-"))
                put(dir + QStringLiteral("scaling_cur_freq"), scaling[i].toLatin1() + "\n");
            else
                put(dir + QStringLiteral("scaling_max_freq"), "1\n");
        }
        // Read by mistake, this would give nearly 10000 MHz and beat the expected value in all
        // rows.
        put("sys/devices/system/cpu/cpufreq/policy0/scaling_cur_freq", "9999999\n");  // not a cpuN directory
        if (!cpuinfo.isEmpty())
            put("proc/cpuinfo", cpuinfo);
        // Unavailable is NaN, which == would find unequal to itself; QTEST treats two NaNs as
        // equal.
        QTEST(hwinfo::cpu_freq_mhz(tmp_root()), "mhz");
    }

    // The list of frequency files is fixed by the first call.
    void cpu_freq_files_listed_once()
    {
        put("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "1000000\n");
        QCOMPARE(hwinfo::cpu_freq_mhz(tmp_root()), 1000.0);
        put("sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "5000000\n");
        // The new value of cpu0 is seen because only the list of files is remembered, not what
        // they hold.
        put("sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq", "1500000\n");
        // The 5000 MHz of cpu1 are not found, since its file appeared after the list was made.
        QCOMPARE(hwinfo::cpu_freq_mhz(tmp_root()), 1500.0);
    }

    void cpu_max()
    {
        testenv::use_host(QStringLiteral("ryzen-radeon"));
        QCOMPARE(hwinfo::cpu_max_mhz(), 5881.0);
        // The temporary root has no such file, and the value just read from the recorded host must
        // not be returned for it.
        QVERIFY(!reading::available(hwinfo::cpu_max_mhz(tmp_root())));
        put("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "fast\n");
        QVERIFY(!reading::available(hwinfo::cpu_max_mhz(tmp_root())));
    }

    void gpu_clock_sysfs_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QByteArray>("freq1");   // of card1's hwmon; empty: none
        QTest::addColumn<QByteArray>("sclk");    // card1's pp_dpm_sclk; empty: none
        QTest::addColumn<double>("mhz");

        // The star marks the level in use, here 1800 MHz, which is neither the first nor the
        // highest.
        const QByteArray sclk = "0: 500Mhz\n1: 1800Mhz *\n2: 2400Mhz\n";
        // The hwmon clock is in Hz, so 2105000000 gives 2105 MHz, and it goes before the starred
        // line.
        QTest::newRow("hwmon clock") << "amdgpu" << "card1" << QByteArray("2105000000") << sclk << 2105.0;
        // A zero from hwmon is taken as no clock, and the starred line is read in its place.
        QTest::newRow("hwmon zero: sclk") << "amdgpu" << "card1" << QByteArray("0") << sclk << 1800.0;
        QTest::newRow("sclk case, blanks") << "amdgpu" << "card1" << QByteArray() << QByteArray("1: 1200 MHZ *\n")
                                           << 1200.0;
        // Without a star no level is known to be in use, so none is guessed.
        QTest::newRow("no starred line") << "amdgpu" << "card1" << QByteArray() << QByteArray("0: 500Mhz\n1: 900Mhz\n")
                                         << reading::UNAVAILABLE;
        // card1 has a clock of 2105 here, so the 700 shows that card0 was read.
        QTest::newRow("empty card reads card0") << "amdgpu" << "" << QByteArray("2105000000") << sclk << 700.0;
        // NVML backends read NVML only: no clock of some other card.
        QTest::newRow("auto, no NVML") << "auto" << "card1" << QByteArray() << sclk << reading::UNAVAILABLE;
    }

    void gpu_clock_sysfs()
    {
        QFETCH(QString, backend);
        QFETCH(QString, card);
        QFETCH(QByteArray, freq1);
        QFETCH(QByteArray, sclk);
        // The 700 MHz of card0 appears in no other row, so a getter that reads the wrong card is
        // found out.
        put("sys/class/drm/card0/device/pp_dpm_sclk", "0: 700Mhz *\n");
        if (!freq1.isEmpty())
            put("sys/class/drm/card1/device/hwmon/hwmon7/freq1_input", freq1 + "\n");
        put("sys/class/drm/card1/device/hwmon/hwmon7/name", "amdgpu\n");
        if (!sclk.isEmpty())
            put("sys/class/drm/card1/device/pp_dpm_sclk", sclk);
        Config& c = config(backend, 0, card);
        QTEST(hwinfo::gpu_clock_mhz(c, tmp_root()), "mhz");
        QCOMPARE(hwinfo::gpu_name(c), QString());
    }

    // Every value the dashboard shows of each recorded host's GPU, as the
    // card's own files (or the NVIDIA driver) give it; what a card does not
    // give is unavailable.
    void gpu_of_recorded_hosts_data()
    {
        const double na = reading::UNAVAILABLE;
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<double>>("values");  // usage, fan, power, clock, max clock
        // The fan is given as a share of its top speed: 1200 of 3300 is about 36.4 percent.
        QTest::newRow("Radeon RX 7800 XT") << "ryzen-radeon" << "amdgpu" << "card0" << "AMD Radeon RX 7800 XT"
                                           << QList<double>{37.0, 1200.0 / 3300.0 * 100.0, 212.0, 1843.0, 2430.0};
        QTest::newRow("Raphael graphics") << "ryzen-radeon" << "amdgpu" << "card1" << "AMD Radeon Graphics"
                                          << QList<double>{3.0, na, 18.0, na, na};
        QTest::newRow("GeForce RTX 4070") << "intel-nvidia" << "auto" << "card0" << "NVIDIA GeForce RTX 4070"
                                          << QList<double>{88.0, 41.0, 187.42, 2475.0, 3105.0};
        // A card without these files gives unavailable for usage, fan and power, not 0, which
        // would look like an idle card.
        QTest::newRow("Iris Xe") << "intel-laptop" << "intel" << "card0" << "Intel Iris Xe Graphics"
                                 << QList<double>{na, na, na, 400.0, 1300.0};
        // Power from the energy counter needs two reads: unavailable at the first.
        QTest::newRow("Arc A770") << "intel-ddr5" << "intel" << "card0" << "Intel Arc A770"
                                  << QList<double>{na, na, na, 2100.0, 2400.0};
        QTest::newRow("virtual machine") << "vm" << "auto" << "card0" << "" << QList<double>{na, na, na, na, na};
    }
    void gpu_of_recorded_hosts()
    {
        QFETCH(QString, host);
        QFETCH(QString, backend);
        QFETCH(QString, card);
        QFETCH(QString, name);
        QFETCH(QList<double>, values);
        testenv::use_host(host);
        const Config& c = config(backend, 0, card);
        QCOMPARE(hwinfo::gpu_name(c), name);
        // The order has to match the "values" column: usage, fan, power, clock, maximum clock.
        const QList<double> got{hwinfo::gpu_usage_percent(c), hwinfo::gpu_fan_percent(c), hwinfo::gpu_power_w(c),
                                hwinfo::gpu_clock_mhz(c), hwinfo::gpu_max_mhz(c)};
        for (qsizetype i = 0; i < values.size(); ++i)
            QCOMPARE(got[i], values[i]);  // QCOMPARE takes two NaNs as equal
    }

    // Every getter follows the backend: with an AMD card chosen, an NVIDIA
    // card beside it is not asked.
    void getters_follow_the_backend()
    {
        // Power is in milliwatts, so 90500 is expected as 90.5 W further down.
        testenv::fake_nvml("device.0.name = Card\ndevice.0.clock = 1500\ndevice.0.power = 90500\n");
        const QString log = testenv::fake_nvml_log();
        put("sys/class/drm/card0/device/pp_dpm_sclk", "1: 600Mhz *\n");
        Config& c = config(QStringLiteral("amdgpu"));
        QCOMPARE(hwinfo::gpu_name(c, tmp_root()), QString());
        QCOMPARE(hwinfo::gpu_clock_mhz(c, tmp_root()), 600.0);
        QVERIFY(!reading::available(hwinfo::gpu_power_w(c, tmp_root())));
        // Zero means that NVML was not even started, not just that its answers were ignored.
        QCOMPARE(count_lines(log, "nvmlInit"), 0);
        // The backend is looked up at each call, so a change in the settings works without a
        // restart or a cache reset.
        c.set(QStringLiteral("gpu_backend"), QStringLiteral("nvml"));
        QCOMPARE(hwinfo::gpu_name(c), QStringLiteral("Card"));
        // The root still holds the 600 MHz file, so 1500 proves that the NVML backend does not
        // read it.
        QCOMPARE(hwinfo::gpu_clock_mhz(c, tmp_root()), 1500.0);
        QCOMPARE(hwinfo::gpu_power_w(c), 90.5);
    }

    // A failed query gives an unavailable value but does not disable NVML.
    void query_failure_not_latched()
    {
        testenv::fake_nvml("device.0.clock = fail\ndevice.0.fan = 30\n");
        Config& c = config();
        QVERIFY(!reading::available(hwinfo::gpu_clock_mhz(c, tmp_root())));
        // The fake card has no maximum clock at all, which gives the same result as a query that
        // fails.
        QVERIFY(!reading::available(hwinfo::gpu_max_mhz(c)));
        // This works after two failed queries: only a failed start or lookup turns NVML off.
        QCOMPARE(hwinfo::gpu_fan_percent(c), 30.0);
    }

    // An index out of range at the first call disables NVML until restart.
    void lookup_failure_latched()
    {
        testenv::fake_nvml("device.0.fan = 55\ndevice.0.name = Card\n");
        const QString log = testenv::fake_nvml_log();
        // Index 3 does not exist, as the fake library has device 0 alone, so the lookup of the
        // handle fails.
        Config& c = config(QStringLiteral("auto"), 3);
        QVERIFY(!reading::available(hwinfo::gpu_fan_percent(c)));
        c.set(QStringLiteral("gpu_index"), 0);
        // Index 0 would be valid, but the failed lookup is remembered and no new one is tried.
        QVERIFY(!reading::available(hwinfo::gpu_fan_percent(c)));
        QCOMPARE(hwinfo::gpu_name(c), QString());
        QVERIFY(!reading::available(hwinfo::gpu_usage_percent(c)));
        QCOMPARE(count_lines(log, "nvmlInit"), 1);
        // The getters gave up before they asked for a fan speed, since there is no handle to ask
        // with.
        QCOMPARE(count_lines(log, "nvmlDeviceGetFanSpeed"), 0);
    }

    void init_failure_latched()
    {
        testenv::fake_nvml("init = fail\ndevice.0.fan = 55\n");
        const QString log = testenv::fake_nvml_log();
        Config& c = config();
        QVERIFY(!reading::available(hwinfo::gpu_fan_percent(c)));
        // The library would now start, yet the failure of the first call still holds; the count of
        // one below shows that no second start was tried.
        testenv::fake_nvml("device.0.fan = 55\n");
        QVERIFY(!reading::available(hwinfo::gpu_fan_percent(c)));
        QCOMPARE(count_lines(log, "nvmlInit"), 1);
    }

    // One handle lookup for the life of the process, then one query per call.
    void handle_looked_up_once()
    {
        testenv::use_host(QStringLiteral("intel-nvidia"));
        const QString log = testenv::fake_nvml_log();
        Config& c = config();
        for (int i = 0; i < 3; ++i) {
            // The values are thrown away, as only the calls in the log matter. Six getter calls
            // share one start and one handle, while power is asked for three times.
            hwinfo::gpu_power_w(c);
            hwinfo::gpu_usage_percent(c);
        }
        QCOMPARE(count_lines(log, "nvmlInit"), 1);
        QCOMPARE(count_lines(log, "nvmlDeviceGetHandleByIndex"), 1);
        QCOMPARE(count_lines(log, "nvmlDeviceGetPowerUsage"), 3);
    }

    void ram_size_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<QString>("text");
        // 17301504 kB divided by 1048576 is exactly 16.5, and the half goes to the even 16; in the
        // next row 17.5 goes to 18.
        QTest::newRow("16.5 GiB") << QByteArray("MemTotal: 17301504 kB\nMemAvailable: 1000 kB\n") << "16 GB";
        QTest::newRow("17.5 GiB") << QByteArray("MemTotal: 18350080 kB\nMemAvailable: 1000 kB\n") << "18 GB";
        QTest::newRow("32 GiB") << QByteArray("MemTotal: 33554432 kB\nMemAvailable: 1000 kB\n") << "32 GB";
        // The kernel reports less than the installed memory. The result is the nearest whole
        // number, 31, and is not raised to a usual module size.
        QTest::newRow("31.1 GiB") << QByteArray("MemTotal: 32617016 kB\nMemAvailable: 1000 kB\n") << "31 GB";
        // Without a total the text is empty, not "0 GB".
        QTest::newRow("no total") << QByteArray("MemFree: 1 kB\n") << "";
    }

    void ram_size()
    {
        QFETCH(QByteArray, meminfo);
        put("proc/meminfo", meminfo);
        QTEST(hwinfo::ram_size_fallback(tmp_root()), "text");
    }
};

ZANDREL_TEST_MAIN(TestHwinfo)
#include "tst_hwinfo.moc"
