#include "support/testenv.h"

#include "zandrel/nvidia.h"
#include "zandrel/reading.h"

class TestNvidia : public QObject {
    Q_OBJECT

private:
    static int count(const QByteArray& log, const QByteArray& call)
    {
        return static_cast<int>(log.split('\n').count(call));
    }

private slots:
    void init() { testenv::fresh(); }

    void construction_fails_data()
    {
        QTest::addColumn<QByteArray>("config");  // empty: no driver
        QTest::addColumn<int>("index");
        QTest::newRow("no driver") << QByteArray() << 0;
        QTest::newRow("init fails") << QByteArray("init = fail\ndevice.0.fan = 1\n") << 0;
        QTest::newRow("no such index") << QByteArray("device.0.fan = 1\n") << 1;
        QTest::newRow("handle fails") << QByteArray("device.0.handle = fail\n") << 0;
    }
    void construction_fails()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, index);
        if (!config.isEmpty())
            testenv::fake_nvml(config);
        const QString log = testenv::fake_nvml_log();
        QVERIFY(!NvidiaGpuReader::create(index));
        // An init that succeeded is not left behind.
        const QByteArray calls = testenv::read_file(log);
        const bool inited = !config.isEmpty() && !config.startsWith("init = fail");
        QCOMPARE(count(calls, "nvmlShutdown"), inited ? 1 : 0);
    }

    void stats_on_fixture_host()
    {
        testenv::use_host("intel-nvidia");
        auto r = NvidiaGpuReader::create(0);
        QVERIFY(r);
        QVERIFY(r->has_fan());
        QVERIFY(!r->offers_gpu_busy());
        const GpuStats s = r->stats();
        QCOMPARE(s.temp, 63.0);
        QCOMPARE(s.fan, 41.0);
        QCOMPARE(s.vram, 3221225472.0 / 12878610432.0 * 100.0);
        r->shutdown();
    }

    // Each value is read on its own: a card whose fan query fails (passive
    // cooling) keeps its temperature and VRAM use. A failure lasts one poll.
    void failed_query_leaves_only_its_value_unavailable_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<double>("temp");
        QTest::addColumn<double>("fan");
        QTest::addColumn<double>("vram");
        QTest::newRow("fan fails") << QByteArray("temperature = 48\nfan = fail 3\nmemory.total = 8\nmemory.used = 2\n")
                                   << 48.0 << reading::UNAVAILABLE << 25.0;
        QTest::newRow("temperature fails")
            << QByteArray("temperature = fail\nfan = 30\nmemory.total = 8\nmemory.used = 2\n") << reading::UNAVAILABLE << 30.0 << 25.0;
        QTest::newRow("memory fails") << QByteArray("temperature = 48\nfan = 30\nmemory.total = fail\n") << 48.0
                                      << 30.0 << reading::UNAVAILABLE;
        QTest::newRow("total memory zero")
            << QByteArray("temperature = 48\nfan = 30\nmemory.total = 0\nmemory.used = 0\n") << 48.0 << 30.0
            << reading::UNAVAILABLE;
    }
    void failed_query_leaves_only_its_value_unavailable()
    {
        QFETCH(QByteArray, fields);
        QFETCH(double, temp);
        QFETCH(double, fan);
        QFETCH(double, vram);
        QByteArray config;
        for (const QByteArray& line : fields.split('\n'))
            if (!line.isEmpty())
                config += "device.0." + line + "\n";
        testenv::fake_nvml(config);
        auto r = NvidiaGpuReader::create(0);
        QVERIFY(r);
        GpuStats s = r->stats();
        QCOMPARE(s.temp, temp);
        QCOMPARE(s.fan, fan);
        QCOMPARE(s.vram, vram);
        // The next poll asks again.
        testenv::fake_nvml("device.0.temperature = 50\ndevice.0.fan = 35\n"
                           "device.0.memory.total = 4\ndevice.0.memory.used = 1\n");
        s = r->stats();
        QCOMPARE(s.temp, 50.0);
        QCOMPARE(s.fan, 35.0);
        QCOMPARE(s.vram, 25.0);
        r->shutdown();
    }

    void shutdown_once_and_failure_ignored()
    {
        testenv::fake_nvml("shutdown = fail\ndevice.0.temperature = 50\n");
        const QString log = testenv::fake_nvml_log();
        auto r = NvidiaGpuReader::create(0);
        QVERIFY(r);
        r->shutdown();
        r->shutdown();
        QCOMPARE(count(testenv::read_file(log), "nvmlShutdown"), 1);
        QVERIFY(!reading::available(r->stats().temp));  // nothing is asked after shutdown
        // The fake kept its init (the failed shutdown); balance it for the
        // following cases.
        testenv::fake_nvml("device.0.temperature = 50\n");
        QCOMPARE(nvml::shutdown(), nvml::SUCCESS);
    }
};

ZANDREL_TEST_MAIN(TestNvidia)
#include "tst_nvidia.moc"
