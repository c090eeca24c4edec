/*
 * Checks the AMD and Intel GPU readers against small sysfs-like trees of files, so that no real
 * card is needed. A case writes files below the test root or picks a recorded host, builds a
 * reader for one card folder, and compares its temperature, fan, VRAM, load, power and clock
 * readings. The reader finds the tree through its root argument or through environment variables,
 * which are state shared by the whole process. Readings that a card cannot give must come back as
 * unavailable, which reading::available() tells apart from a real 0.
 */
#include "support/testenv.h"

#include "zandrel/amd.h"
#include "zandrel/intel.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Writes files (path relative to `root` -> content) for one case.
void lay_out(const QString& root, const QList<QPair<QString, QByteArray>>& files)
{
    for (const auto& [rel, data] : files)
        testenv::write_file(root + QLatin1Char('/') + rel, data);
}

// The files under `dir` this process holds open now.
QStringList open_under(const QString& dir)
{
    // The links in /proc/self/fd name resolved paths, so dir is resolved too, or a symlink on the
    // way to it would hide matches. The closing slash keeps a sibling such as drm2 from matching
    // drm. dir must exist, since canonicalFilePath() is empty for a missing one.
    const QString prefix = QFileInfo(dir).canonicalFilePath() + QLatin1Char('/');
    QStringList out;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(prefix))
            out << target.mid(prefix.size());
    }
    // The listing follows descriptor names, which depend on the order of opening; sorting lets
    // callers compare with a fixed list. Duplicates stay in, so a file opened twice shows up
    // twice.
    out.sort();
    return out;
}

}  // namespace

class TestGpuSysfs : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each data row as well as before each plain case, so rows do not
    // build on one another's setup.
    void init() { testenv::fresh(); }

    void root_choice_data()
    {
        // A bare string literal in a row is stored as a QString, so the QByteArray columns need
        // their values wrapped explicitly.
        QTest::addColumn<QByteArray>("test");
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("env ignored outside tests") << QByteArray() << QByteArray("/t/drm") << QString() << "/sys/class/drm";
        QTest::newRow("env under test") << QByteArray("1") << QByteArray("/t/drm") << QString() << "/t/drm";
        // The rows give the path without the host root; root_choice() puts /host in front where it
        // applies, so this one ends as /host/sys/class/drm/card0/device.
        QTest::newRow("empty env") << QByteArray("1") << QByteArray() << QString() << "/sys/class/drm";
        QTest::newRow("argument wins") << QByteArray("1") << QByteArray("/t/drm") << "/a/drm" << "/a/drm";
    }
    void root_choice()
    {
        QFETCH(QByteArray, test);
        QFETCH(QByteArray, env);
        QFETCH(QString, arg);
        QFETCH(QString, expected);
        // An empty value stands for running outside tests here: the variable is set to nothing,
        // not removed.
        qputenv("ZANDREL_TEST", test);
        qputenv("ZANDREL_SYSFS_ROOT", env);
        qputenv("ZANDREL_HOST_ROOT", "/host");  // also ignored outside tests
        const QString got = AmdGpuReader(QStringLiteral("card0"), arg).device();
        // Put back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the later cases running with the variable empty.
        qputenv("ZANDREL_TEST", "1");
        // With the test variable set, the default folder is looked up below ZANDREL_HOST_ROOT. A
        // root given by the argument or by ZANDREL_SYSFS_ROOT is used as it stands, without /host.
        if (expected == QLatin1String("/sys/class/drm") && !test.isEmpty())
            expected = QStringLiteral("/host/sys/class/drm");
        QCOMPARE(got, expected + QStringLiteral("/card0/device"));
    }

    void amd_reads_the_test_root()
    {
        const QString root = testenv::root() + "/drm";
        lay_out(root, {{"card1/device/hwmon/hwmon3/name", "amdgpu\n"}, {"card1/device/hwmon/hwmon3/temp1_input", "54000\n"}});
        qputenv("ZANDREL_SYSFS_ROOT", root.toLocal8Bit());
        // No root is passed, so the reader has to take it from the environment set above. The file
        // holds thousandths of a degree: 54000 reads as 54.0.
        AmdGpuReader r(QStringLiteral("card1"));
        QCOMPARE(r.temp(), 54.0);
    }

    // The Radeon desktop: a discrete card with a fan and the CPU's
    // integrated graphics without one; every value as the card's files and
    // lm-sensors give it.
    void amd_on_fixture_host()
    {
        testenv::use_host("ryzen-radeon");
        AmdGpuReader dgpu;  // card0
        QVERIFY(dgpu.has_fan());
        GpuStats s = dgpu.stats();
        QCOMPARE(s.temp, 54.0);
        // Speed as a share of the fan's maximum: 1200 of 3300 is about 36.4 percent.
        QCOMPARE(s.fan, 1200.0 / 3300.0 * 100.0);
        QCOMPARE(s.vram, 4294967296.0 / 17163091968.0 * 100.0);
        QCOMPARE(dgpu.usage_percent(), 37.0);
        QCOMPARE(dgpu.power_w(), 212.0);  // power1_average
        QCOMPARE(dgpu.clock_mhz(), 1843.0);
        QCOMPARE(dgpu.max_clock_mhz(), 2430.0);

        AmdGpuReader igpu(QStringLiteral("card1"));
        QVERIFY(!igpu.has_fan());
        s = igpu.stats();
        QCOMPARE(s.temp, 45.0);
        QCOMPARE(s.fan, 3.0);  // gpu_busy_percent in place of the fan
        QCOMPARE(s.vram, 50.0);
        // The load stands in for the fan in stats() alone; fan_percent() still says that there is
        // no fan reading.
        QVERIFY(!reading::available(igpu.fan_percent()));
        QCOMPARE(igpu.power_w(), 18.0);  // power1_input
        QVERIFY(!reading::available(igpu.clock_mhz()));
        QVERIFY(!reading::available(igpu.max_clock_mhz()));
    }

    void fan_and_vram_data()
    {
        const double na = reading::UNAVAILABLE;
        QTest::addColumn<QByteArray>("fan_input");
        QTest::addColumn<QByteArray>("fan_max");
        QTest::addColumn<QByteArray>("pwm");
        QTest::addColumn<QByteArray>("used");
        QTest::addColumn<QByteArray>("total");
        QTest::addColumn<bool>("has_fan");
        QTest::addColumn<double>("fan");
        QTest::addColumn<double>("vram");
        // 4000 of 3000 would be 133 percent, so the fan is held at 100. VRAM is 1 of 4, or 25
        // percent.
        QTest::newRow("fan capped") << QByteArray("4000") << QByteArray("3000") << QByteArray() << QByteArray("1")
                                    << QByteArray("4") << true << 100.0 << 25.0;
        // Zero is a valid reading for both: a fan at rest gives 0.0, not unavailable and not the
        // load of 12.
        QTest::newRow("stopped fan is 0") << QByteArray("0") << QByteArray("3000") << QByteArray("0")
                                          << QByteArray("0") << QByteArray("4") << true << 0.0 << 0.0;
        // A maximum of 0 cannot be divided by and counts as no fan, so the load of 12 takes its
        // place. VRAM is not capped as the fan is: 6 of 4 gives 150.
        QTest::newRow("max zero: load") << QByteArray("900") << QByteArray("0") << QByteArray() << QByteArray("6")
                                        << QByteArray("4") << false << 12.0 << 150.0;
        // The duty runs from 0 to 255, so 51 is 20 percent. A pwm1 file is enough for has_fan()
        // even with no fan1 files.
        QTest::newRow("no tachometer: pwm duty") << QByteArray() << QByteArray() << QByteArray("51\n")
                                                 << QByteArray("1") << QByteArray("4") << true << 20.0 << 25.0;
        QTest::newRow("tachometer unreadable: pwm duty") << QByteArray() << QByteArray("3000") << QByteArray("255")
                                                         << QByteArray("1") << QByteArray("4") << true << 100.0 << 25.0;
        // A usable fan1_max still marks the card as having a fan, so its missing speed is reported
        // as unavailable instead of being replaced by the load.
        QTest::newRow("input and used missing") << QByteArray() << QByteArray("3000") << QByteArray() << QByteArray()
                                                << QByteArray("4") << true << na << na;
        // A maximum that is not a number is treated like a zero one. A VRAM total of 0 gives no
        // percentage at all, even though the used value is readable.
        QTest::newRow("junk max, total zero") << QByteArray("900") << QByteArray("x") << QByteArray() << QByteArray("1")
                                              << QByteArray("0") << false << 12.0 << na;
    }
    void fan_and_vram()
    {
        QFETCH(QByteArray, fan_input);
        QFETCH(QByteArray, fan_max);
        QFETCH(QByteArray, pwm);
        QFETCH(QByteArray, used);
        QFETCH(QByteArray, total);
        QFETCH(bool, has_fan);
        QFETCH(double, fan);
        QFETCH(double, vram);
        const QString root = testenv::root() + "/drm";
        const QString dev = root + "/card0/device/";
        lay_out(root, {{"card0/device/hwmon/hwmon0/name", "amdgpu"}, {"card0/device/gpu_busy_percent", "12\n"}});
        // An empty column means that the file does not exist, not that it exists with no content.
        const auto put = [&](const QString& rel, const QByteArray& data) {
            if (!data.isEmpty())
                testenv::write_file(dev + rel, data);
        };
        put("hwmon/hwmon0/fan1_input", fan_input);
        put("hwmon/hwmon0/fan1_max", fan_max);
        put("hwmon/hwmon0/pwm1", pwm);
        put("mem_info_vram_used", used);
        put("mem_info_vram_total", total);
        AmdGpuReader r(QStringLiteral("card0"), root);
        QCOMPARE(r.has_fan(), has_fan);
        const GpuStats s = r.stats();
        QVERIFY(!reading::available(s.temp));  // no temp1_input
        QCOMPARE(s.fan, fan);
        QCOMPARE(s.vram, vram);
    }

    void hwmon_choice_data()
    {
        QTest::addColumn<QStringList>("names");  // "dir=name", name "-" for none
        QTest::addColumn<QString>("chosen");
        // Path order is text order: hwmon10 comes before hwmon2 because '1' sorts before '2'.
        QTest::newRow("none matches: path order") << QStringList{"hwmon2=nvme", "hwmon10=acpitz"} << "hwmon10";
        QTest::newRow("match wins") << QStringList{"hwmon10=acpitz", "hwmon2=amdgpu"} << "hwmon2";
        // The folder hwmon1 exists without a name file; the search must go on past it to hwmon4.
        QTest::newRow("unreadable name skipped") << QStringList{"hwmon1=-", "hwmon4=amdgpu"} << "hwmon4";
        QTest::newRow("no hwmon") << QStringList{} << "";
    }
    void hwmon_choice()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, chosen);
        const QString root = testenv::root() + "/drm";
        const QString base = root + "/card0/device/hwmon/";
        // Made apart from the loop so that the row without names still has a card, just one with
        // no hwmon folder.
        QDir().mkpath(root + "/card0/device");
        for (const QString& n : names) {
            const QString dir = n.section('=', 0, 0);
            const QString name = n.section('=', 1);
            QDir().mkpath(base + dir);
            if (name != "-")
                testenv::write_file(base + dir + "/name", name.toUtf8() + "\n");
        }
        AmdGpuReader r(QStringLiteral("card0"), root);
        QCOMPARE(r.hwmon(), chosen.isEmpty() ? QString() : base + chosen);
        // Temperature and power come from the hwmon folder, so without one both must be
        // unavailable.
        if (chosen.isEmpty()) {
            QVERIFY(!reading::available(r.temp()));
            QVERIFY(!reading::available(r.power_w()));
        }
    }

    // A discrete Intel card on xe: temperature and an energy counter in its
    // hwmon, clocks in the GT's frequency files; no VRAM file, no fan.
    void intel_discrete_xe()
    {
        const QString root = testenv::root() + "/drm";
        // hwmon1 comes first by path but belongs to a disk, so the choice must go by name. The
        // fan1_input and mem_info_vram files must not make this reader report a fan or VRAM.
        lay_out(root, {{"card0/device/hwmon/hwmon1/name", "nvme"},
                       {"card0/device/hwmon/hwmon5/name", "xe\n"},
                       {"card0/device/hwmon/hwmon5/temp1_input", "61000"},
                       {"card0/device/hwmon/hwmon5/fan1_input", "1500"},
                       {"card0/device/hwmon/hwmon5/energy1_input", "1000000000"},
                       {"card0/device/tile0/gt0/freq0/cur_freq", "2050\n"},
                       {"card0/device/tile0/gt0/freq0/max_freq", "2400\n"},
                       {"card0/device/tile0/gt0/freq0/rp0_freq", "2450\n"},
                       {"card0/device/mem_info_vram_used", "10"},
                       {"card0/device/mem_info_vram_total", "20"}});
        IntelGpuReader r(QStringLiteral("card0"), root);
        double now = 100.0;
        // The lambda refers to the local variable, so adding to now moves the reader's time
        // without any waiting. now must be alive whenever the reader asks for the time.
        r.set_clock([&] { return now; });
        QVERIFY(r.hwmon().endsWith("hwmon5"));
        QVERIFY(!r.has_fan());
        QVERIFY(!r.offers_gpu_busy());
        const GpuStats s = r.stats();
        QCOMPARE(s.temp, 61.0);
        QVERIFY(!reading::available(s.fan));
        QVERIFY(!reading::available(s.vram));
        QVERIFY(!reading::available(r.usage_percent()));
        QCOMPARE(r.clock_mhz(), 2050.0);
        // rp0_freq is taken as the top clock, ahead of the 2400 in max_freq.
        QCOMPARE(r.max_clock_mhz(), 2450.0);

        // Power is the energy counter's rate between two reads.
        QVERIFY(!reading::available(r.power_w()));
        // The first read had nothing to compare with and gave no power. The counter is in
        // microjoules: it grows by 90000000, or 90 J, in 0.5 s, which is 180 W.
        testenv::write_file(root + "/card0/device/hwmon/hwmon5/energy1_input", "1090000000");
        now += 0.5;
        QCOMPARE(r.power_w(), 180.0);
        // A counter lower than at the last read must give no reading, not a negative power.
        testenv::write_file(root + "/card0/device/hwmon/hwmon5/energy1_input", "5");  // wrapped
        now += 1.0;
        QVERIFY(!reading::available(r.power_w()));
    }

    // A refresh reads the card's files through descriptors kept from the
    // first read: they stay open between reads, one each, and new values
    // come through them.
    void files_stay_open()
    {
        const QString root = testenv::root() + QStringLiteral("/drm");
        const QString dev = root + QStringLiteral("/card0/device");
        lay_out(dev, {{"gpu_busy_percent", "37\n"},
                      {"hwmon/hwmon3/name", "amdgpu\n"},
                      {"hwmon/hwmon3/temp1_input", "54000\n"},
                      {"hwmon/hwmon3/power1_average", "212000000\n"},
                      {"hwmon/hwmon3/freq1_input", "1843000000\n"}});
        AmdGpuReader r(QStringLiteral("card0"), root);
        // The order of the values here must match the lists compared below.
        const auto refresh = [&] {
            return QList<double>{r.usage_percent(), r.temp(), r.power_w(), r.clock_mhz()};
        };
        // The raw units differ by file: thousandths of a degree, microwatts and hertz become 54.0
        // degrees, 212 W and 1843 MHz.
        QCOMPARE(refresh(), (QList<double>{37.0, 54.0, 212.0, 1843.0}));
        // Listed in sorted order to match open_under(). The hwmon name file is absent: it serves
        // to choose the folder and must not stay open.
        const QStringList held{"card0/device/gpu_busy_percent", "card0/device/hwmon/hwmon3/freq1_input",
                               "card0/device/hwmon/hwmon3/power1_average", "card0/device/hwmon/hwmon3/temp1_input"};
        QCOMPARE(open_under(root), held);
        // A descriptor follows the file, not its path, so the new text shows through the kept ones
        // when it lands in the same file and is read from the start. Power and clock are left
        // alone and must repeat.
        lay_out(dev, {{"gpu_busy_percent", "99\n"}, {"hwmon/hwmon3/temp1_input", "61500\n"}});
        QCOMPARE(refresh(), (QList<double>{99.0, 61.5, 212.0, 1843.0}));
        // The same list again shows that the second refresh neither closed a file nor opened a
        // second descriptor beside the first.
        QCOMPARE(open_under(root), held);
    }

    // The laptop's integrated i915 GPU has no hwmon: its clocks are all it
    // gives; a missing card gives nothing.
    void intel_laptop_and_missing_card()
    {
        testenv::use_host("intel-laptop");
        IntelGpuReader igpu;
        QVERIFY(igpu.hwmon().isEmpty());
        const GpuStats s = igpu.stats();
        QVERIFY(!reading::available(s.temp));
        QVERIFY(!reading::available(s.fan));
        QVERIFY(!reading::available(s.vram));
        QVERIFY(!reading::available(igpu.power_w()));
        QCOMPARE(igpu.clock_mhz(), 400.0);
        QCOMPARE(igpu.max_clock_mhz(), 1300.0);
        // Building a reader for an absent card must work; its readings are then unavailable and
        // has_fan() is false.
        AmdGpuReader none(QStringLiteral("card7"));
        QVERIFY(!reading::available(none.stats().temp));
        QVERIFY(!reading::available(none.gpu_busy()));
        QVERIFY(!none.has_fan());
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below it for the program to link.
ZANDREL_TEST_MAIN(TestGpuSysfs)
#include "tst_gpu_sysfs.moc"
