#include "support/testenv.h"

#include "zandrel/amd.h"
#include "zandrel/intel.h"

namespace {

// Writes files (path relative to `root` -> content) for one case.
void lay_out(const QString& root, const QList<QPair<QString, QByteArray>>& files)
{
    for (const auto& [rel, data] : files)
        testenv::write_file(root + QLatin1Char('/') + rel, data);
}

}  // namespace

class TestGpuSysfs : public QObject {
    Q_OBJECT

private slots:
    void init() { testenv::fresh(); }

    void root_choice_data()
    {
        QTest::addColumn<QByteArray>("test");
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("env ignored outside tests") << QByteArray() << QByteArray("/t/drm") << QString() << "/sys/class/drm";
        QTest::newRow("env under test") << QByteArray("1") << QByteArray("/t/drm") << QString() << "/t/drm";
        QTest::newRow("empty env") << QByteArray("1") << QByteArray() << QString() << "/sys/class/drm";
        QTest::newRow("argument wins") << QByteArray("1") << QByteArray("/t/drm") << "/a/drm" << "/a/drm";
    }
    void root_choice()
    {
        QFETCH(QByteArray, test);
        QFETCH(QByteArray, env);
        QFETCH(QString, arg);
        QFETCH(QString, expected);
        qputenv("ZANDREL_TEST", test);
        qputenv("ZANDREL_SYSFS_ROOT", env);
        qputenv("ZANDREL_HOST_ROOT", "/host");  // also ignored outside tests
        const QString got = AmdGpuReader(QStringLiteral("card0"), arg).device();
        qputenv("ZANDREL_TEST", "1");
        if (expected == QLatin1String("/sys/class/drm") && !test.isEmpty())
            expected = QStringLiteral("/host/sys/class/drm");
        QCOMPARE(got, expected + QStringLiteral("/card0/device"));
    }

    void amd_reads_the_test_root()
    {
        const QString root = testenv::root() + "/drm";
        lay_out(root, {{"card1/device/hwmon/hwmon3/name", "amdgpu\n"}, {"card1/device/hwmon/hwmon3/temp1_input", "54000\n"}});
        qputenv("ZANDREL_SYSFS_ROOT", root.toLocal8Bit());
        AmdGpuReader r(QStringLiteral("card1"));
        QCOMPARE(r.temp(), 54.0);
    }

    // The Radeon desktop: a discrete card with a fan and the CPU's
    // integrated graphics without one.
    void amd_on_fixture_host()
    {
        testenv::use_host("ryzen-radeon");
        AmdGpuReader dgpu;  // card0
        QVERIFY(dgpu.has_fan());
        GpuStats s = dgpu.stats();
        QCOMPARE(s.temp, 54.0);
        QCOMPARE(s.fan, 1200.0 / 3300.0 * 100.0);
        QCOMPARE(s.vram, 4294967296.0 / 17163091968.0 * 100.0);

        AmdGpuReader igpu(QStringLiteral("card1"));
        QVERIFY(!igpu.has_fan());
        s = igpu.stats();
        QCOMPARE(s.temp, 45.0);
        QCOMPARE(s.fan, 3.0);  // gpu_busy_percent in place of the fan
        QCOMPARE(s.vram, 50.0);
    }

    void fan_and_vram_data()
    {
        QTest::addColumn<QByteArray>("fan_input");
        QTest::addColumn<QByteArray>("fan_max");
        QTest::addColumn<QByteArray>("used");
        QTest::addColumn<QByteArray>("total");
        QTest::addColumn<bool>("has_fan");
        QTest::addColumn<double>("fan");
        QTest::addColumn<double>("vram");
        QTest::newRow("fan capped") << QByteArray("4000") << QByteArray("3000") << QByteArray("1") << QByteArray("4")
                                    << true << 100.0 << 25.0;
        QTest::newRow("max zero: load") << QByteArray("900") << QByteArray("0") << QByteArray("6") << QByteArray("4")
                                        << false << 12.0 << 150.0;
        QTest::newRow("input missing") << QByteArray() << QByteArray("3000") << QByteArray() << QByteArray("4")
                                       << true << 0.0 << 0.0;
        QTest::newRow("junk max, total zero") << QByteArray("900") << QByteArray("x") << QByteArray("1")
                                              << QByteArray("0") << false << 12.0 << 0.0;
    }
    void fan_and_vram()
    {
        QFETCH(QByteArray, fan_input);
        QFETCH(QByteArray, fan_max);
        QFETCH(QByteArray, used);
        QFETCH(QByteArray, total);
        QFETCH(bool, has_fan);
        QFETCH(double, fan);
        QFETCH(double, vram);
        const QString root = testenv::root() + "/drm";
        const QString dev = root + "/card0/device/";
        lay_out(root, {{"card0/device/hwmon/hwmon0/name", "amdgpu"}, {"card0/device/gpu_busy_percent", "12\n"}});
        if (!fan_input.isEmpty())
            testenv::write_file(dev + "hwmon/hwmon0/fan1_input", fan_input);
        testenv::write_file(dev + "hwmon/hwmon0/fan1_max", fan_max);
        if (!used.isEmpty())
            testenv::write_file(dev + "mem_info_vram_used", used);
        testenv::write_file(dev + "mem_info_vram_total", total);
        AmdGpuReader r(QStringLiteral("card0"), root);
        QCOMPARE(r.has_fan(), has_fan);
        const GpuStats s = r.stats();
        QCOMPARE(s.temp, 0.0);  // no temp1_input
        QCOMPARE(s.fan, fan);
        QCOMPARE(s.vram, vram);
    }

    void hwmon_choice_data()
    {
        QTest::addColumn<QStringList>("names");  // "dir=name", name "-" for none
        QTest::addColumn<QString>("chosen");
        QTest::newRow("none matches: path order") << QStringList{"hwmon2=nvme", "hwmon10=acpitz"} << "hwmon10";
        QTest::newRow("match wins") << QStringList{"hwmon10=acpitz", "hwmon2=amdgpu"} << "hwmon2";
        QTest::newRow("unreadable name skipped") << QStringList{"hwmon1=-", "hwmon4=amdgpu"} << "hwmon4";
        QTest::newRow("no hwmon") << QStringList{} << "";
    }
    void hwmon_choice()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, chosen);
        const QString root = testenv::root() + "/drm";
        const QString base = root + "/card0/device/hwmon/";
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
        if (chosen.isEmpty())
            QCOMPARE(r.temp(), 0.0);
    }

    void intel_never_reports_vram()
    {
        const QString root = testenv::root() + "/drm";
        lay_out(root, {{"card0/device/hwmon/hwmon1/name", "nvme"},
                       {"card0/device/hwmon/hwmon5/name", "i915\n"},
                       {"card0/device/hwmon/hwmon5/temp1_input", "61000"},
                       {"card0/device/hwmon/hwmon5/fan1_input", "1500"},
                       {"card0/device/mem_info_vram_used", "10"},
                       {"card0/device/mem_info_vram_total", "20"}});
        IntelGpuReader r(QStringLiteral("card0"), root);
        QVERIFY(r.hwmon().endsWith("hwmon5"));
        QVERIFY(!r.has_fan());
        QVERIFY(!r.offers_gpu_busy());
        const GpuStats s = r.stats();
        QCOMPARE(s.temp, 61.0);
        QCOMPARE(s.fan, 0.0);
        QCOMPARE(s.vram, 0.0);
    }

    // An integrated i915 GPU has no hwmon: every value is 0.0, and a missing
    // card reads the same.
    void intel_laptop_and_missing_card()
    {
        testenv::use_host("intel-laptop");
        IntelGpuReader igpu;
        QVERIFY(igpu.hwmon().isEmpty());
        const GpuStats s = igpu.stats();
        QCOMPARE(s.temp, 0.0);
        QCOMPARE(s.fan, 0.0);
        QCOMPARE(s.vram, 0.0);
        AmdGpuReader none(QStringLiteral("card7"));
        QCOMPARE(none.stats().temp, 0.0);
        QCOMPARE(none.gpu_busy(), 0.0);
        QVERIFY(!none.has_fan());
    }
};

ZANDREL_TEST_MAIN(TestGpuSysfs)
#include "tst_gpu_sysfs.moc"
