/*
 * Exercises the nvml wrapper against a fake driver library that answers from a text table with
 * keys such as device.0.temperature. A case that needs devices hands its table to
 * testenv::fake_nvml() before nvml::init(), then compares the returned status codes and out-values
 * with that table. The fake's call log shows which entry points were reached. Cases that need a
 * different library run in a child process of the same program, started by missing_library and
 * served by child_probe.
 */
#include "support/testenv.h"

#include "zandrel/nvml.h"

#include <QProcess>

class TestNvml : public QObject {
    Q_OBJECT

private:
    // Device 0 answers the queries made of it, while device 1 shows three ways to fail. "fail 3"
    // comes back as ERROR_NOT_SUPPORTED, a bare "fail" as ERROR_UNKNOWN, and a key left out, here
    // the power reading, as ERROR_NOT_SUPPORTED again.
    static QByteArray two_devices()
    {
        // The adjacent literals join into one string, so each has to end its own line with \n or
        // two keys would run together.
        return "device.0.name = NVIDIA GeForce RTX 4070\n"
               "device.0.temperature = 63\n"
               "device.0.fan = 41\n"
               "device.0.memory.total = 12000\n"
               "device.0.memory.used = 3000\n"
               "device.0.clock = 2475\n"
               "device.0.max_clock = 3105\n"
               "device.0.power = 187420\n"
               "device.0.utilization = 88\n"
               "device.0.utilization.memory = 35\n"
               "device.0.throttle = 0x4\n"
               "# the second card: passively cooled, no power reading\n"
               "device.1.name = NVIDIA A2\n"
               "device.1.temperature = 40\n"
               "device.1.fan = fail 3\n"
               "device.1.memory.total = 16000\n"
               "device.1.memory.used = fail\n";
    }

private slots:
    void init() { testenv::fresh(); }

    // Only the first row, with both variables filled, gets the override, and then as the sole
    // candidate with no system library behind it. The other two rows expect the real names, the
    // versioned one first; the list comparison checks that order.
    void library_choice_data()
    {
        QTest::addColumn<QByteArray>("test");
        QTest::addColumn<QByteArray>("lib");
        QTest::addColumn<QStringList>("expected");
        const QStringList real{"libnvidia-ml.so.1", "libnvidia-ml.so"};
        QTest::newRow("test mode with override") << QByteArray("1") << QByteArray("/x/fake.so") << QStringList{"/x/fake.so"};
        QTest::newRow("override without test mode") << QByteArray() << QByteArray("/x/fake.so") << real;
        QTest::newRow("test mode, empty override") << QByteArray("1") << QByteArray() << real;
    }
    void library_choice()
    {
        QFETCH(QByteArray, test);
        QFETCH(QByteArray, lib);
        QFETCH(QStringList, expected);
        const QByteArray saved_test = qgetenv("ZANDREL_TEST");
        const QByteArray saved_lib = qgetenv("ZANDREL_NVML_LIB");
        qputenv("ZANDREL_TEST", test);
        qputenv("ZANDREL_NVML_LIB", lib);
        const QStringList got = nvml::detail::library_candidates();
        // The environment belongs to the whole process, so it is put back before the comparison: a
        // failing QCOMPARE returns at once and would leave the row's values to later tests.
        qputenv("ZANDREL_TEST", saved_test);
        qputenv("ZANDREL_NVML_LIB", saved_lib);
        QCOMPARE(got, expected);
    }

    // Without a table, available() holds although init() fails, so finding the library and
    // starting the driver are separate results. The failed init leaves the wrapper uninitialized,
    // which the count query then reports.
    void no_driver_fails_init()
    {
        QVERIFY(nvml::available());
        QCOMPARE(nvml::init(), nvml::ERROR_DRIVER_NOT_LOADED);
        unsigned count = 0;
        QCOMPARE(nvml::device_count(&count), nvml::ERROR_UNINITIALIZED);
    }

    void calls_reach_the_library()
    {
        testenv::fake_nvml(two_devices());
        const QString log = testenv::fake_nvml_log();
        QCOMPARE(nvml::init(), nvml::SUCCESS);
        unsigned count = 0;
        QCOMPARE(nvml::device_count(&count), nvml::SUCCESS);
        QCOMPARE(count, 2u);

        nvml::Device dev = nullptr;
        QCOMPARE(nvml::device_handle_by_index(0, &dev), nvml::SUCCESS);
        QCOMPARE(nvml::device_name(dev), std::optional<QString>(QStringLiteral("NVIDIA GeForce RTX 4070")));
        unsigned v = 0;
        QCOMPARE(nvml::device_temperature(dev, nvml::TEMPERATURE_GPU, &v), nvml::SUCCESS);
        QCOMPARE(v, 63u);
        QCOMPARE(nvml::device_fan_speed(dev, &v), nvml::SUCCESS);
        QCOMPARE(v, 41u);
        nvml::Memory mem{};
        QCOMPARE(nvml::device_memory_info(dev, &mem), nvml::SUCCESS);
        QCOMPARE(mem.total, 12000ull);
        QCOMPARE(mem.used, 3000ull);
        // The table has no key for free memory: 12000 total less 3000 used gives 9000.
        QCOMPARE(mem.free, 9000ull);
        QCOMPARE(nvml::device_clock_info(dev, nvml::CLOCK_GRAPHICS, &v), nvml::SUCCESS);
        QCOMPARE(v, 2475u);
        QCOMPARE(nvml::device_max_clock_info(dev, nvml::CLOCK_GRAPHICS, &v), nvml::SUCCESS);
        QCOMPARE(v, 3105u);
        QCOMPARE(nvml::device_power_usage(dev, &v), nvml::SUCCESS);
        // NVML reports milliwatts and the wrapper does not scale them: 187420 is 187.42 W.
        QCOMPARE(v, 187420u);
        nvml::Utilization util{};
        QCOMPARE(nvml::device_utilization_rates(dev, &util), nvml::SUCCESS);
        QCOMPARE(util.gpu, 88u);
        QCOMPARE(util.memory, 35u);
        unsigned long long reasons = 0;
        QCOMPARE(nvml::device_current_clocks_throttle_reasons(dev, &reasons), nvml::SUCCESS);
        QCOMPARE(reasons, 0x4ull);

        // The second device fails where its file says so, per call.
        nvml::Device dev1 = nullptr;
        QCOMPARE(nvml::device_handle_by_index(1, &dev1), nvml::SUCCESS);
        QCOMPARE(nvml::device_temperature(dev1, nvml::TEMPERATURE_GPU, &v), nvml::SUCCESS);
        QCOMPARE(v, 40u);
        QCOMPARE(nvml::device_fan_speed(dev1, &v), nvml::ERROR_NOT_SUPPORTED);
        // The total of 16000 is readable, but the failing "used" entry makes the whole call fail.
        QCOMPARE(nvml::device_memory_info(dev1, &mem), nvml::ERROR_UNKNOWN);
        QCOMPARE(nvml::device_power_usage(dev1, &v), nvml::ERROR_NOT_SUPPORTED);
        QCOMPARE(nvml::device_name(dev1), std::optional<QString>(QStringLiteral("NVIDIA A2")));

        nvml::Device none = nullptr;
        // Indexes 0 and 1 exist, so 2 is the first one out of range.
        QVERIFY(nvml::device_handle_by_index(2, &none) != nvml::SUCCESS);
        QCOMPARE(nvml::shutdown(), nvml::SUCCESS);
        // The handle comes from the session just closed; a query on it now yields an error instead
        // of the earlier 41.
        QCOMPARE(nvml::device_fan_speed(dev, &v), nvml::ERROR_UNINITIALIZED);

        // Versioned entry points are the ones used.
        const QList<QByteArray> calls = testenv::read_file(log).split('\n');
        // The log has one call per line, in call order, with arguments after the name. value()
        // returns an empty array past the end, so a short log fails the comparison instead of
        // asserting.
        QCOMPARE(calls.value(0), QByteArray("nvmlInit_v2"));
        QCOMPARE(calls.value(1), QByteArray("nvmlDeviceGetCount_v2"));
        QCOMPARE(calls.value(2), QByteArray("nvmlDeviceGetHandleByIndex_v2 0"));
    }

    // The second table takes effect in the same process, so init() can succeed after an earlier
    // failure. There the device is listed but its handle lookup fails, which must not spoil init()
    // or shutdown().
    void init_and_handle_failures()
    {
        testenv::fake_nvml("init = fail 999\ndevice.0.name = X\n");
        QCOMPARE(nvml::init(), nvml::ERROR_UNKNOWN);
        testenv::fake_nvml("device.0.handle = fail\ndevice.0.name = X\n");
        QCOMPARE(nvml::init(), nvml::SUCCESS);
        nvml::Device dev = nullptr;
        QVERIFY(nvml::device_handle_by_index(0, &dev) != nvml::SUCCESS);
        QCOMPARE(nvml::shutdown(), nvml::SUCCESS);
    }

    // A library that cannot be loaded, or that lacks nvmlInit, behaves as a
    // failed init. The library is loaded once per process, so each case
    // runs in a child process of this test program.
    void missing_library_data()
    {
        QTest::addColumn<QString>("lib");
        QTest::addColumn<int>("expected");
        QTest::newRow("no such file") << QStringLiteral("/nonexistent/libnvidia-ml.so.1")
                                      << nvml::ERROR_LIBRARY_NOT_FOUND;
        // This row needs a library that loads but does not export nvmlInit; zlib must be
        // installed, or the result would be that of the row above.
        QTest::newRow("no nvmlInit symbol") << QStringLiteral("libz.so.1") << nvml::ERROR_FUNCTION_NOT_FOUND;
    }
    void missing_library()
    {
        QFETCH(QString, lib);
        QFETCH(int, expected);
        testenv::OwnedProcess p;
        // The child's environment starts as a copy of this process's, because
        // setProcessEnvironment() replaces the whole set rather than adding to it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZANDREL_NVML_PROBE_LIB", lib);
        env.insert("ZANDREL_NVML_PROBE", QString::number(expected));
        p.setProcessEnvironment(env);
        // The argument makes Qt Test run child_probe alone.
        p.start(QCoreApplication::applicationFilePath(), {"child_probe"});
        QVERIFY(p.waitForFinished(testenv::HANG_MS));
        const QByteArray out = p.readAll();
        QVERIFY2(p.exitCode() == 0, out.constData());
        // Exit code 0 is not enough, since a skipped test also exits with 0; the PASS line proves
        // that the probe really ran.
        QVERIFY2(out.contains("PASS   : TestNvml::child_probe"), out.constData());
    }
    void child_probe()
    {
        const QByteArray expected = qgetenv("ZANDREL_NVML_PROBE");
        if (expected.isEmpty())
            QSKIP("runs only as the child of missing_library");
        // Nothing has loaded the library yet in this process.
        qputenv("ZANDREL_NVML_LIB", qgetenv("ZANDREL_NVML_PROBE_LIB"));
        // The table describes a working device, so the failure expected below can only come from
        // the library chosen above.
        testenv::fake_nvml("device.0.name = X\n");
        QCOMPARE(nvml::init(), expected.toInt());
        nvml::Device dev = nullptr;
        QVERIFY(nvml::device_handle_by_index(0, &dev) != nvml::SUCCESS);
    }
};

ZANDREL_TEST_MAIN(TestNvml)
#include "tst_nvml.moc"
