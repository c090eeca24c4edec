// The real dashboard on every recorded host (tests/fixtures/hosts), with the
// machine's own readers: every value it shows is compared with what the
// host's files say, and a value the host does not give must show as
// unavailable (the gauge's unavailable face, an empty line), never as 0.
#include "support/hang_bound.h"
#include "support/testenv.h"

#include "launcher/hooks.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_window.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"
#include "zandrel/tray.h"
#include "zandrel_pro/hwinfo.h"
#include "zandrel_pro/hwinfo_ram.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>

#include <memory>

namespace {

// A gauge's face: "-" while unavailable, else its target in its unit.
QString face(const Gauge* g)
{
    if (g->is_unavailable())
        return QStringLiteral("-");
    return QString::number(g->target(), 'f', 1) + QLatin1Char(' ') + g->unit;
}

// The temperature of a module row ("45°C"), or "" without one.
QString row_temp(const QLabel* row)
{
    if (row->isHidden())
        return QStringLiteral("hidden");
    static const QRegularExpression temp(QStringLiteral(">(\\d+°C)</b>"));
    const auto m = temp.match(row->text());
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

class TestRecordedHosts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { hooks::register_pro_keys(); }
    void init()
    {
        testenv::fresh();
        testenv::mark_notices_seen();  // the windows built here are not about them
        testenv::clear_fake_tools();
        tray::available = [] { return false; };
    }
    void cleanup() { tray::reset_available(); }

    void dashboard_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("gpu_name");
        QTest::addColumn<QString>("gpu_usage");
        QTest::addColumn<QString>("gpu_fan");
        QTest::addColumn<QString>("cpu_fan");  // "RPM": in RPM, whichever fan the board gives
        QTest::addColumn<QString>("cpu_clock");
        QTest::addColumn<QString>("gpu_clock");
        QTest::addColumn<QString>("gpu_power");
        QTest::addColumn<QString>("ram_title");
        QTest::addColumn<QStringList>("row_temps");  // per row: "45°C", "" (none) or "hidden"

        const QStringList no_rows{"hidden", "hidden", "hidden", "hidden"};
        // amdgpu: load, fan against fan1_max, average power, the highest
        // pp_dpm_sclk level; the CPU fan is the board's, never the card's.
        QTest::newRow("ryzen-radeon") << "ryzen-radeon" << "amdgpu" << "AMD Radeon RX 7800 XT" << "37.0 %"
                                      << QString::number(1200.0 / 3300.0 * 100.0, 'f', 1) + " %"
                                      << "RPM" << "5651 / 5881 MHz" << "1843 / 2430 MHz" << "212 W" << "RAM  64 GB"
                                      << QStringList{"45°C", "47°C", "hidden", "hidden"};
        // i915 with an energy counter that did not move: no load, no fan; B1's
        // hub failed, so only B1's row has no temperature.
        QTest::newRow("intel-ddr5") << "intel-ddr5" << "intel" << "Intel Arc A770" << "-" << "-" << "RPM"
                                    << "5200 / 5600 MHz" << "2100 / 2400 MHz" << "" << "RAM  64 GB"
                                    << QStringList{"42°C", "43°C", "", "44°C"};
        // The same desktop with two modules in the second slots, A2 and B2.
        QTest::newRow("intel-ddr5-a2b2") << "intel-ddr5-a2b2" << "intel" << "Intel Arc A770" << "-" << "-" << "RPM"
                                         << "5200 / 5600 MHz" << "2100 / 2400 MHz" << "" << "RAM  32 GB"
                                         << QStringList{"38°C", "47°C", "hidden", "hidden"};
        // An integrated GPU without hwmon: clocks only. No inventory: the
        // RAM panel says its size is the usable one (15 GB of a 16 GB laptop).
        QTest::newRow("intel-laptop") << "intel-laptop" << "intel" << "Intel Iris Xe Graphics" << "-" << "-"
                                      << "RPM" << "1460 / 4200 MHz" << "400 / 1300 MHz" << "" << "RAM  15 GB usable"
                                      << no_rows;
        QTest::newRow("intel-nvidia") << "intel-nvidia" << "nvml" << "NVIDIA GeForce RTX 4070" << "88.0 %"
                                      << "41.0 %" << "-" << "4254 / 5400 MHz" << "2475 / 3105 MHz" << "187 W"
                                      << "RAM  31 GB usable" << no_rows;
        // A virtual machine: no sensors, no cpufreq, no GPU the readers know.
        QTest::newRow("vm") << "vm" << "auto" << "" << "-" << "-" << "-" << "2450 MHz" << "" << "" << "RAM  8 GB usable"
                            << no_rows;
    }
    void dashboard()
    {
        QFETCH(QString, host);
        QFETCH(QString, backend);
        QFETCH(QStringList, row_temps);

        const QString root = testenv::use_host(host);
        hwinfo::Caches::instance().reset();
        // The memory inventory as the host's dmidecode prints it; without
        // a recording nothing is found and there is no root.
        const QString dmidecode = root + QStringLiteral("/dmidecode-memory.txt");
        testenv::fake_tool(QStringLiteral("dmidecode"), QFile::exists(dmidecode)
                                                           ? QStringLiteral("cat '") + dmidecode + QLatin1Char('\'')
                                                           : QStringLiteral("exit 1"));
        testenv::fake_tool(QStringLiteral("pkexec"), QStringLiteral("exit 126"));

        Config config(testenv::root() + QStringLiteral("/config.yaml"));
        config.set(QStringLiteral("tray_warning_shown"), true);
        config.set(QStringLiteral("gpu_backend"), backend);
        config.set(QStringLiteral("gpu_card"), QStringLiteral("card0"));
        std::unique_ptr<ProWindow> w(registry::build<ProWindow>(config, QIcon(), ProReaders::system()));
        w->resize(1920, 480);
        w->show();
        ProGaugeArea* area = w->pro_gauge_area();
        QVERIFY(area);
        QTRY_VERIFY(!area->ram_probe_running() && !area->ram_summary().isEmpty());
        area->_refresh_clocks();
        area->_refresh_clocks();  // an energy counter needs two reads
        const ProGaugeArea::Widgets& v = area->widgets();

        QTEST(area->gpu_name(), "gpu_name");
        QTEST(face(v._g_gpu_u_pro), "gpu_usage");
        QTEST(face(v._g_gpu_fan), "gpu_fan");
        QFETCH(QString, cpu_fan);
        if (cpu_fan == QLatin1String("RPM")) {
            QVERIFY(!v._g_cpu_fan->is_unavailable());
            QCOMPARE(v._g_cpu_fan->unit, QStringLiteral("RPM"));
        } else {
            QCOMPARE(face(v._g_cpu_fan), cpu_fan);
        }
        QTEST(v._cpu_mhz_lbl->text(), "cpu_clock");
        QTEST(v._gpu_mhz_lbl->text(), "gpu_clock");
        QTEST(v._gpu_watt_lbl->text(), "gpu_power");
        QTEST(v._ram_title_lbl->text(), "ram_title");
        // The module hubs are read on their own thread: the rows take
        // their temperatures from its first read.
        const auto temps = [&] {
            QStringList out;
            for (const QPointer<QLabel>& row : v._ram_mod_lbls)
                out << row_temp(row);
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(temps(), row_temps, testenv::HANG_MS);
    }

    // A memory list stored by an earlier start is read again when it no
    // longer describes the machine, and the RAM panel shows the modules as
    // they are: a list in the previous build's form (slots only, which that
    // build read as [0, 1, 0, 1] on this board's "ControllerN-ChannelA-DIMMn"
    // slots), and a list from before modules were added (the same desktop
    // with two modules at the first start, four now: MemTotal rose).
    void stored_memory_list_follows_the_machine_data()
    {
        QTest::addColumn<QString>("first_host");  // the first start's machine; none: `cache` as stored
        QTest::addColumn<QByteArray>("cache");
        const QByteArray line = "\"16GB DDR5-6400 Kingston KF564C32-16\"";
        QTest::newRow("the previous build's form")
            << QString() << "{\"ram\": \"4\\u00d716 GB (64 GB) DDR5-6400 (Kingston)\", \"modules\": [" + line + ", " + line
                                + ", " + line + ", " + line + "], \"slots\": [0, 1, 0, 1]}";
        QTest::newRow("modules added since the first start") << QStringLiteral("intel-ddr5-a2b2") << QByteArray();
    }
    void stored_memory_list_follows_the_machine()
    {
        QFETCH(QString, first_host);
        QFETCH(QByteArray, cache);
        const auto start = [](const QString& host) {
            const QString root = testenv::use_host(host);
            hwinfo::Caches::instance().reset();
            testenv::fake_tool(QStringLiteral("dmidecode"),
                               QStringLiteral("cat '") + root + QStringLiteral("/dmidecode-memory.txt'"));
            testenv::fake_tool(QStringLiteral("pkexec"), QStringLiteral("exit 126"));
            auto config = std::make_unique<Config>(testenv::root() + QStringLiteral("/config.yaml"));
            config->set(QStringLiteral("tray_warning_shown"), true);
            config->set(QStringLiteral("gpu_backend"), QStringLiteral("intel"));
            std::unique_ptr<ProWindow> w(registry::build<ProWindow>(*config, QIcon(), ProReaders::system()));
            w->resize(1920, 480);
            w->show();
            return std::make_pair(std::move(config), std::move(w));
        };
        if (first_host.isEmpty()) {
            QVERIFY(testenv::write_file(hwinfo::ram_cache_path(), cache));
        } else {
            auto [config, w] = start(first_host);
            ProGaugeArea* area = w->pro_gauge_area();
            QTRY_VERIFY_WITH_TIMEOUT(!area->ram_probe_running() && !area->ram_summary().isEmpty(), testenv::HANG_MS);
            QCOMPARE(area->widgets()._ram_title_lbl->text(), QStringLiteral("RAM  32 GB"));
        }

        auto [config, w] = start(QStringLiteral("intel-ddr5"));
        ProGaugeArea* area = w->pro_gauge_area();
        QTRY_VERIFY_WITH_TIMEOUT(!area->ram_probe_running() && !area->ram_summary().isEmpty(), testenv::HANG_MS);
        const ProGaugeArea::Widgets& v = area->widgets();
        QCOMPARE(v._ram_title_lbl->text(), QStringLiteral("RAM  64 GB"));
        const auto temps = [&] {
            QStringList out;
            for (const QPointer<QLabel>& row : v._ram_mod_lbls)
                out << row_temp(row);
            return out;
        };
        // Each module its own hub's temperature (B1's read fails).
        QTRY_COMPARE_WITH_TIMEOUT(temps(), (QStringList{"42°C", "43°C", "", "44°C"}), testenv::HANG_MS);
        QVERIFY(testenv::read_file(hwinfo::ram_cache_path()).contains("\"locators\""));
    }
};

ZANDREL_TEST_MAIN(TestRecordedHosts)
#include "tst_recorded_hosts.moc"
