// The Pro gauge area: its one-second refresh, the RAM panel's rows and the
// RAM probe, with injected readers.
#include "support/testenv.h"

#include "launcher/dimm_heat_bar.h"
#include "launcher/hooks.h"
#include "launcher/net_sparkline.h"
#include "launcher/pro_gauge_area.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointF>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

const QString CORSAIR = QStringLiteral("16GB DDR5-6000 Corsair CMK32GX5M2B6000C36 CL36");
const QString CORSAIR_ROW = QStringLiteral("<b>16GB DDR5-6000</b> Corsair CMK32GX5M2B6000C36 CL36");

QString payload(const QString& summary, const QStringList& modules)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"summary", summary},
                                                       {"modules", QJsonArray::fromStringList(modules)}})
                                 .toJson(QJsonDocument::Compact));
}

// Gives the area the widgets a window would, as plain children.
void fill(ProGaugeArea* a, Config& cfg)
{
    a->_ram_title_lbl = new QLabel(QStringLiteral("RAM"), a);
    for (int i = 0; i < 4; ++i) {
        auto* row = new QLabel(a);
        row->hide();
        auto* bar = new DimmHeatBar(a);
        bar->hide();
        a->_ram_mod_lbls.append(row);
        a->_ram_heat_bars.append(bar);
    }
    a->_g_gpu_u_pro = new Gauge("GPU USAGE", "%", 0, 100, "#a0ff60", cfg, std::nullopt, std::nullopt, 0, std::nullopt, a);
    a->_g_cpu_fan = new Gauge("CPU FAN", "%", 0, 100, "#60c0ff", cfg, std::nullopt, std::nullopt, 0, std::nullopt, a);
    a->_g_gpu_fan = new Gauge("GPU FAN", "%", 0, 100, "#ff9040", cfg, std::nullopt, std::nullopt, 0, std::nullopt, a);
    a->_cpu_mhz_lbl = new QLabel(a);
    a->_gpu_mhz_lbl = new QLabel(a);
    a->_cpu_watt_lbl = new QLabel(a);
    a->_gpu_watt_lbl = new QLabel(a);
    a->_net_sparkline = new NetSparkline(a);
    a->_net_rx_lbl = new QLabel(a);
    a->_net_tx_lbl = new QLabel(a);
    a->_net_iface_lbl = new QLabel(QStringLiteral("unchanged"), a);
}

// A /proc/net/dev with one interface.
void write_net_dev(const QString& root, quint64 rx, quint64 tx)
{
    const QByteArray text = "Inter-|   Receive                                                |  Transmit\n"
                            " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
                            "drop fifo colls carrier compressed\n"
                            "  eth0: "
        + QByteArray::number(rx) + " 10 0 0 0 0 0 0 " + QByteArray::number(tx) + " 10 0 0 0 0 0 0\n";
    QVERIFY(testenv::write_file(root + "/proc/net/dev", text));
}

}  // namespace

class TestProGaugeArea : public QObject {
    Q_OBJECT

    std::unique_ptr<Config> _cfg;

    std::unique_ptr<ProGaugeArea> make(ProReaders readers, bool filled = true)
    {
        std::unique_ptr<ProGaugeArea> a(registry::build<ProGaugeArea>(*_cfg, nullptr, std::move(readers)));
        if (filled)
            fill(a.get(), *_cfg);
        return a;
    }

private slots:
    void initTestCase() { hooks::register_pro_keys(); }
    void init()
    {
        testenv::fresh();
        _cfg = std::make_unique<Config>(testenv::root() + "/config.yaml");
    }
    void cleanup() { _cfg.reset(); }

    // Title, rows and heat bars from the module descriptions and the hubs'
    // temperatures. Temperatures are (slot, °C) in the order the reader
    // found the hubs; rows pair with them in that order.
    void ram_rows_data()
    {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QList<QPointF>>("temps");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");  // "" = hidden
        QTest::addColumn<QList<double>>("bars");  // NaN = hidden

        const QList<double> none{NaN, NaN, NaN, NaN};
        QTest::newRow("two 16GB modules, no SMBus") << QStringList{CORSAIR, CORSAIR} << QList<QPointF>{} << "C"
                                                   << "default" << "RAM  32 GB"
                                                   << QStringList{CORSAIR_ROW, CORSAIR_ROW, "", ""} << none;
        QTest::newRow("no number before GB") << QStringList{"DDR5 module", "Kingston"} << QList<QPointF>{} << "C"
                                             << "default" << "RAM"
                                             << QStringList{"<b>DDR5 module</b>", "<b>Kingston</b>", "", ""} << none;
        // Two modules in A2/B2 answer at 0x51 and 0x53: each row gets its own
        // module's temperature.
        QTest::newRow("A2/B2 hubs pair with rows 0 and 1")
            << QStringList{CORSAIR, CORSAIR} << QList<QPointF>{{1, 41.0}, {3, 43.0}} << "C" << "default"
            << "RAM  32 GB"
            << QStringList{CORSAIR_ROW + "  <b style='color:#e8e8ef;'>41°C</b>",
                           CORSAIR_ROW + "  <b style='color:#e8e8ef;'>43°C</b>", "", ""}
            << QList<double>{41.0, 43.0, NaN, NaN};
        // A hub on a second adapter whose slot number collides with one on
        // the first keeps its own row.
        QTest::newRow("second adapter keeps its row")
            << QStringList{"8GB A", "8GB B", "8GB C"} << QList<QPointF>{{0, 40.0}, {2, 41.0}, {2, 45.0}} << "C"
            << "default" << "RAM  24 GB"
            << QStringList{"<b>8GB A</b>  <b style='color:#e8e8ef;'>40°C</b>",
                           "<b>8GB B</b>  <b style='color:#e8e8ef;'>41°C</b>",
                           "<b>8GB C</b>  <b style='color:#e8e8ef;'>45°C</b>", ""}
            << QList<double>{40.0, 41.0, 45.0, NaN};
        QTest::newRow("fewer hubs than modules") << QStringList{CORSAIR, CORSAIR} << QList<QPointF>{{0, 38.0}} << "C"
                                                 << "default" << "RAM  32 GB"
                                                 << QStringList{CORSAIR_ROW + "  <b style='color:#e8e8ef;'>38°C</b>",
                                                                CORSAIR_ROW, "", ""}
                                                 << QList<double>{38.0, NaN, NaN, NaN};
        // °F in the row, the bar still on its °C scale.
        QTest::newRow("fahrenheit row, celsius bar")
            << QStringList{CORSAIR} << QList<QPointF>{{0, 45.4}} << "F" << "default" << "RAM  16 GB"
            << QStringList{CORSAIR_ROW + "  <b style='color:#e8e8ef;'>114°F</b>", "", "", ""}
            << QList<double>{45.4, NaN, NaN, NaN};
        QTest::newRow("theme section colour") << QStringList{"32GB DDR5"} << QList<QPointF>{{0, 50.0}} << "C"
                                              << "nord" << "RAM  32 GB"
                                              << QStringList{"<b>32GB DDR5</b>  <b style='color:#88c0d0;'>50°C</b>",
                                                             "", "", ""}
                                              << QList<double>{50.0, NaN, NaN, NaN};
        QTest::newRow("unusable temperature") << QStringList{"32GB DDR5"} << QList<QPointF>{{0, NaN}} << "C"
                                              << "default" << "RAM  32 GB"
                                              << QStringList{"<b>32GB DDR5</b>", "", "", ""} << none;
        // Outside text is escaped; single spaces cut, the rest kept.
        QTest::newRow("markup in a description")
            << QStringList{"16GB  <i>DDR5</i> A&B  x"} << QList<QPointF>{} << "C" << "default" << "RAM  16 GB"
            << QStringList{"<b>16GB </b> &lt;i&gt;DDR5&lt;/i&gt; A&amp;B  x", "", "", ""} << none;
        QTest::newRow("five modules show four") << QStringList{"4GB a", "4GB b", "4GB c", "4GB d", "4GB e"}
                                                << QList<QPointF>{} << "C" << "default" << "RAM  20 GB"
                                                << QStringList{"<b>4GB a</b>", "<b>4GB b</b>", "<b>4GB c</b>",
                                                               "<b>4GB d</b>"}
                                                << none;
    }
    void ram_rows()
    {
        QFETCH(QStringList, modules);
        QFETCH(QList<QPointF>, temps);
        QFETCH(QString, unit);
        QFETCH(QString, theme);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        QFETCH(QList<double>, bars);
        _cfg->set("temp_unit", unit);
        _cfg->set("theme", theme);
        ProReaders r;
        r.dimm_temps = [temps] {
            std::vector<hwinfo::DimmTemperature> out;
            for (const QPointF& p : temps)
                out.push_back({static_cast<int>(p.x()), p.y()});
            return out;
        };
        auto a = make(r);
        a->_on_ram(payload("summary", modules));
        QCOMPARE(a->_ram_title_lbl->text(), title);
        for (int i = 0; i < 4; ++i) {
            QLabel* row = a->_ram_mod_lbls[i];
            DimmHeatBar* bar = a->_ram_heat_bars[i];
            QCOMPARE(row->isHidden(), rows[i].isEmpty());
            if (!rows[i].isEmpty()) {
                QCOMPARE(row->text(), rows[i]);
                QCOMPARE(row->textFormat(), Qt::RichText);
            }
            QCOMPARE(bar->isHidden(), std::isnan(bars[i]));
            if (!std::isnan(bars[i]))
                QCOMPARE(*bar->temp(), bars[i]);
        }
    }

    // A result that is not the probe's JSON object becomes one row.
    void probe_payload_fallbacks_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("modules");
        QTest::newRow("text") << "xyz" << "xyz" << QStringList{"xyz"};
        QTest::newRow("empty") << "" << "" << QStringList{};
        QTest::newRow("JSON array") << "[1,2]" << "[1,2]" << QStringList{"[1,2]"};
        QTest::newRow("object without members") << "{}" << "" << QStringList{};
        QTest::newRow("non-text modules skipped") << R"({"summary":"S","modules":["a",3,null,"b"]})" << "S"
                                                  << QStringList{"a", "b"};
    }
    void probe_payload_fallbacks()
    {
        QFETCH(QString, payload);
        QFETCH(QString, summary);
        QFETCH(QStringList, modules);
        auto a = make({});
        a->_on_ram(payload);
        QCOMPARE(a->_hw_ram_summary, summary);
        QCOMPARE(a->_hw_ram_modules, modules);
        QCOMPARE(a->_ram_title_lbl->text(), QStringLiteral("RAM"));
        QCOMPARE(a->_ram_mod_lbls[0]->isHidden(), modules.isEmpty());
        if (payload == "xyz")
            QCOMPARE(a->_ram_mod_lbls[0]->text(), QStringLiteral("<b>xyz</b>"));
    }

    // The probe calls the inventory off the GUI thread (summary, modules,
    // summary again), reports once and is not started again.
    void probe_runs_once_off_the_gui_thread()
    {
        std::atomic<int> summaries = 0, modules = 0;
        std::atomic<bool> on_gui = false;
        QThread* gui = QThread::currentThread();
        ProReaders r;
        r.ram_summary = [&] {
            on_gui = on_gui || QThread::currentThread() == gui;
            return ++summaries == 1 ? QString() : QStringLiteral("2×16 GB (32 GB) DDR5-6000");
        };
        r.ram_modules = [&] {
            ++modules;
            return QStringList{CORSAIR, CORSAIR};
        };
        auto a = make(r);
        a->start_ram_probe();
        QVERIFY(a->_ram_thread);
        a->start_ram_probe();  // running: nothing
        QTRY_COMPARE(a->_hw_ram_summary, QStringLiteral("2×16 GB (32 GB) DDR5-6000"));
        QVERIFY(!a->_ram_thread);
        QVERIFY(!on_gui);
        QCOMPARE(summaries.load(), 2);
        QCOMPARE(modules.load(), 1);
        QCOMPARE(a->_ram_title_lbl->text(), QStringLiteral("RAM  32 GB"));
        QVERIFY(!a->_ram_mod_lbls[1]->isHidden());
        a->start_ram_probe();  // reported: never again
        QTest::qWait(50);
        QCOMPARE(summaries.load(), 2);
    }

    // The area goes away while the probe waits (a polkit prompt): the probe
    // is neither stopped nor destroyed while it runs; it finishes, reaches
    // nothing of the area and deletes itself.
    void area_destroyed_during_probe()
    {
        auto gate = std::make_shared<QSemaphore>();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        ProReaders r;
        r.ram_summary = [gate] {
            gate->acquire();
            gate->release();
            return QStringLiteral("16 GB");
        };
        r.ram_modules = [finished] {
            *finished = true;
            return QStringList{"16GB DDR5"};
        };
        auto a = make(r);
        a->start_ram_probe();
        QPointer<RamProbe> probe = a->_ram_thread.data();
        QVERIFY(probe && probe->isRunning());
        a.reset();
        QVERIFY(probe);  // still there, still running
        QVERIFY(probe->isRunning());
        QVERIFY(!probe->parent());
        gate->release();
        QTRY_VERIFY(!probe);  // finished and deleted itself
        QVERIFY(finished->load());
    }

    // Rates appear from the second refresh on (the first only primes the
    // sampler); an empty interface gives 0.0 and leaves the label alone.
    void network_rates()
    {
        const QString root = testenv::root() + "/host";
        write_net_dev(root, 1'000'000, 500'000);
        double now = 100.0;
        auto a = make({});
        a->_net_sampler = std::make_unique<net_io::NetSampler>(root, [&] { return now; });
        _cfg->set("net_iface", "eth0");

        a->_refresh_clocks();
        QCOMPARE(a->_net_rx_lbl->text(), QStringLiteral("↓ IN    0.0 MB/s"));
        QCOMPARE(a->_net_tx_lbl->text(), QStringLiteral("↑ OUT   0.0 MB/s"));
        QCOMPARE(a->_net_iface_lbl->text(), QStringLiteral("eth0"));

        write_net_dev(root, 3'500'000, 1'000'000);
        now += 1.0;
        a->_refresh_clocks();
        QCOMPARE(a->_net_rx_lbl->text(), QStringLiteral("↓ IN    2.5 MB/s"));
        QCOMPARE(a->_net_tx_lbl->text(), QStringLiteral("↑ OUT   0.5 MB/s"));
        QCOMPARE(a->_net_sparkline->rx().back(), 2.5);
        QCOMPARE(a->_net_sparkline->tx().back(), 0.5);

        write_net_dev(root, 3'500'000 + 123'400'000, 1'000'000);
        now += 1.0;
        a->_refresh_clocks();
        QCOMPARE(a->_net_rx_lbl->text(), QStringLiteral("↓ IN  123.4 MB/s"));

        _cfg->set("net_iface", "");
        a->_net_iface_lbl->setText("before");
        a->_net_sampler = std::make_unique<net_io::NetSampler>(root, [&] { return now; });
        for (int i = 0; i < 2; ++i) {
            now += 1.0;
            a->_refresh_clocks();
        }
        QCOMPARE(a->_net_rx_lbl->text(), QStringLiteral("↓ IN    0.0 MB/s"));
        QCOMPARE(a->_net_iface_lbl->text(), QStringLiteral("before"));
    }

    // The clock line: the maximum only when the driver knows it.
    void clock_line_data()
    {
        QTest::addColumn<double>("cur");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("line");
        QTest::newRow("both") << 2475.4 << 3105.0 << "2475 / 3105 MHz";
        QTest::newRow("no maximum") << 1843.0 << 0.0 << "1843 MHz";
        QTest::newRow("broken maximum") << 1843.0 << NaN << "1843 MHz";
        QTest::newRow("no clock") << 0.0 << 3105.0 << "";
    }
    void clock_line()
    {
        QFETCH(double, cur);
        QFETCH(double, max);
        QFETCH(QString, line);
        QCOMPARE(pro_gauge_area::clock_line(cur, max), line);
    }

    // Clock, power and gauge values; zero, missing and broken readings give
    // empty lines and never a NaN.
    void identity_lines_data()
    {
        QTest::addColumn<double>("cpu_mhz");
        QTest::addColumn<double>("gpu_w");
        QTest::addColumn<bool>("rapl_on");
        QTest::addColumn<double>("rapl_w");
        QTest::addColumn<double>("usage");
        QTest::addColumn<QString>("cpu_line");
        QTest::addColumn<QString>("gpu_watt");
        QTest::addColumn<QString>("cpu_watt");
        QTest::addColumn<double>("usage_target");
        QTest::newRow("live") << 4500.4 << 120.5 << true << 35.6 << 42.0 << "4500 / 5700 MHz" << "120 W" << "36 W"
                              << 42.0;
        QTest::newRow("power switch off") << 4500.0 << 0.0 << false << 35.6 << 150.0 << "4500 / 5700 MHz" << ""
                                          << "" << 100.0;
        QTest::newRow("no counter value") << 0.0 << 0.0 << true << NaN << 0.0 << "" << "" << "" << 0.0;
        QTest::newRow("not numbers") << NaN << INF << true << INF << NaN << "" << "" << "" << 0.0;
    }
    void identity_lines()
    {
        QFETCH(double, cpu_mhz);
        QFETCH(double, gpu_w);
        QFETCH(bool, rapl_on);
        QFETCH(double, rapl_w);
        QFETCH(double, usage);
        int reads = 0;
        std::optional<cpu_power::RaplCounterState> seen;
        ProReaders r;
        r.cpu_max_mhz = [] { return 5700.0; };
        r.cpu_freq_mhz = [&] { return cpu_mhz; };
        r.gpu_power_w = [&](const Config&) { return gpu_w; };
        r.gpu_usage_percent = [&](const Config&) { return usage; };
        r.cpu_power_enabled = [&] { return rapl_on; };
        r.cpu_power_read = [&](const std::optional<cpu_power::RaplCounterState>& prev) {
            seen = prev;
            ++reads;
            cpu_power::Reading out;
            if (!std::isnan(rapl_w))
                out.watts = rapl_w;
            out.state = cpu_power::RaplCounterState{reads * 1000, double(reads)};
            return out;
        };
        auto a = make(r);
        a->_refresh_clocks();
        a->_refresh_clocks();
        QTEST(a->_cpu_mhz_lbl->text(), "cpu_line");
        QTEST(a->_gpu_watt_lbl->text(), "gpu_watt");
        QTEST(a->_cpu_watt_lbl->text(), "cpu_watt");
        QTEST(a->_g_gpu_u_pro->target(), "usage_target");
        QCOMPARE(a->_gpu_mhz_lbl->text(), QString());  // no GPU clock reader
        if (rapl_on) {  // each reading hands its counter state to the next
            QCOMPARE(reads, 2);
            QCOMPARE(seen, std::optional(cpu_power::RaplCounterState{1000, 1.0}));
        } else {
            QCOMPARE(reads, 0);
        }
    }

    // An area that no window filled refreshes without error; the readers
    // are still read.
    void unfilled_area_refreshes()
    {
        int reads = 0;
        ProReaders r;
        r.cpu_freq_mhz = [&] {
            ++reads;
            return 4000.0;
        };
        r.dimm_temps = [&] { return std::vector<hwinfo::DimmTemperature>{{0, 40.0}}; };
        auto a = make(r, false);
        QCOMPARE(reads, 1);  // init refreshes once
        QCOMPARE(a->_hw_timer->interval(), 1000);
        QVERIFY(a->_hw_timer->isActive());
        a->_on_ram(payload("S", {"16GB DDR5"}));
        a->_refresh_clocks();
        a->_refresh_dimm_temps();
        QCOMPARE(reads, 2);
        QCOMPARE(a->_hw_cpu_mhz, 4000.0);
        QVERIFY(a->findChildren<QLabel*>().isEmpty());
    }

    void area_paints_the_background()
    {
        _cfg->set("bg_color", "#123456");
        auto a = make({}, false);
        a->resize(40, 30);
        QImage img(40, 30, QImage::Format_ARGB32);
        img.fill(Qt::white);
        a->render(&img);
        QImage flat(40, 30, QImage::Format_ARGB32);
        flat.fill(QColor("#123456"));
        QCOMPARE(img, flat);  // a flat fill: no row markers
        QVERIFY(a->testAttribute(Qt::WA_OpaquePaintEvent));
    }
};

ZANDREL_TEST_MAIN(TestProGaugeArea)
#include "tst_pro_gauge_area.moc"
