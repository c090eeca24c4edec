// The Pro gauge area: its one-second refresh, the RAM panel's rows and the
// RAM probe, with injected readers.
#include "support/hang_bound.h"
#include "support/testenv.h"

#include "launcher/dimm_heat_bar.h"
#include "launcher/hooks.h"
#include "launcher/net_sparkline.h"
#include "launcher/panel_labels.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/reskin.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/registry.h"
#include "zandrel/vendor.h"
#include "zandrel_pro/active_theme.h"
#include "zandrel_pro/theme.h"

#include <QLabel>
#include <QPointF>
#include <QVBoxLayout>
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

// The row with a temperature: bold after the maker and part number (the
// row shortens those, never the bold runs).
QString corsair_row(const QString& temp, const QString& colour = QStringLiteral("#e8e8ef"))
{
    return CORSAIR_ROW + "  <b style='color:" + colour + ";'>" + temp + "</b>";
}

RamInventory inventory(const QString& summary, const QStringList& modules, std::vector<int> module_slots = {})
{
    return RamInventory{summary, modules, std::move(module_slots)};
}

// Gives the area the widgets a window would, as plain children.
void fill(ProGaugeArea* a, Config& cfg)
{
    ProGaugeArea::Widgets w;
    w._ram_title_lbl = new QLabel(QStringLiteral("RAM"), a);
    for (int i = 0; i < 4; ++i) {
        auto* row = new QLabel(a);
        row->hide();
        auto* bar = new DimmHeatBar(a);
        bar->hide();
        w._ram_mod_lbls.append(row);
        w._ram_heat_bars.append(bar);
    }
    w._g_gpu_u_pro = new Gauge("GPU USAGE", "%", 0, 100, "#a0ff60", cfg, std::nullopt, std::nullopt, 0, std::nullopt, a);
    w._g_cpu_fan = new Gauge("CPU FAN", "%", 0, 100, "#60c0ff", cfg, std::nullopt, std::nullopt, 0, std::nullopt, a);
    w._g_gpu_fan = new Gauge("GPU FAN", "%", 0, 100, "#ff9040", cfg, std::nullopt, std::nullopt, 0, std::nullopt, a);
    w._cpu_mhz_lbl = new QLabel(a);
    w._gpu_mhz_lbl = new QLabel(a);
    w._cpu_watt_lbl = new QLabel(a);
    w._gpu_watt_lbl = new QLabel(a);
    w._net_sparkline = new NetSparkline(a);
    w._net_rx_lbl = new QLabel(a);
    w._net_tx_lbl = new QLabel(a);
    w._net_iface_lbl = new QLabel(QStringLiteral("unchanged"), a);
    a->set_widgets(std::move(w));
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
    // found the hubs; rows pair with them by the modules' slots only.
    void ram_rows_data()
    {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QList<int>>("module_slots");
        QTest::addColumn<QList<QPointF>>("temps");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");  // "" = hidden
        QTest::addColumn<QList<double>>("bars");  // NaN = hidden

        const QList<double> none{NaN, NaN, NaN, NaN};
        QTest::newRow("two 16GB modules, no SMBus") << QStringList{CORSAIR, CORSAIR} << QList<int>{} << QList<QPointF>{} << "C"
                                                   << "default" << "RAM  32 GB"
                                                   << QStringList{CORSAIR_ROW, CORSAIR_ROW, "", ""} << none;
        QTest::newRow("no number before GB") << QStringList{"DDR5 module", "Kingston"} << QList<int>{} << QList<QPointF>{} << "C"
                                             << "default" << "RAM"
                                             << QStringList{"<b>DDR5 module</b>", "<b>Kingston</b>", "", ""} << none;
        // Two modules in A2/B2 answer at 0x51 and 0x53: each row gets its own
        // module's temperature.
        QTest::newRow("A2/B2 hubs pair with rows 0 and 1")
            << QStringList{CORSAIR, CORSAIR} << QList<int>{1, 3} << QList<QPointF>{{1, 41.0}, {3, 43.0}} << "C" << "default"
            << "RAM  32 GB"
            << QStringList{corsair_row("41°C"),
                           corsair_row("43°C"), "", ""}
            << QList<double>{41.0, 43.0, NaN, NaN};
        // A2's hub did not answer this time: its row has no temperature and
        // B2's stays in B2's row.
        QTest::newRow("failed hub leaves only its own row empty")
            << QStringList{CORSAIR, CORSAIR} << QList<int>{1, 3} << QList<QPointF>{{3, 47.0}} << "C" << "default"
            << "RAM  32 GB" << QStringList{CORSAIR_ROW, corsair_row("47°C"), "", ""}
            << QList<double>{NaN, 47.0, NaN, NaN};
        // Hubs on a second adapter (slots from 8 on) answer at their slots'
        // addresses there.
        QTest::newRow("second adapter keeps its row")
            << QStringList{"8GB A", "8GB B", "8GB C"} << QList<int>{0, 2, 4}
            << QList<QPointF>{{0, 40.0}, {10, 41.0}, {12, 45.0}} << "C"
            << "default" << "RAM  24 GB"
            << QStringList{"<b>8GB A</b>  <b style='color:#e8e8ef;'>40°C</b>",
                           "<b>8GB B</b>  <b style='color:#e8e8ef;'>41°C</b>",
                           "<b>8GB C</b>  <b style='color:#e8e8ef;'>45°C</b>", ""}
            << QList<double>{40.0, 41.0, 45.0, NaN};
        QTest::newRow("fewer hubs than modules") << QStringList{CORSAIR, CORSAIR} << QList<int>{0, 2} << QList<QPointF>{{0, 38.0}} << "C"
                                                 << "default" << "RAM  32 GB"
                                                 << QStringList{corsair_row("38°C"),
                                                                CORSAIR_ROW, "", ""}
                                                 << QList<double>{38.0, NaN, NaN, NaN};
        // Slots the inventory does not know: no row takes a hub's temperature.
        QTest::newRow("slots unknown") << QStringList{CORSAIR, CORSAIR} << QList<int>{-1, -1}
                                       << QList<QPointF>{{1, 41.0}, {3, 43.0}} << "C" << "default" << "RAM  32 GB"
                                       << QStringList{CORSAIR_ROW, CORSAIR_ROW, "", ""} << none;
        // °F in the row, the bar still on its °C scale.
        QTest::newRow("fahrenheit row, celsius bar")
            << QStringList{CORSAIR} << QList<int>{0} << QList<QPointF>{{0, 45.4}} << "F" << "default" << "RAM  16 GB"
            << QStringList{corsair_row("114°F"), "", "", ""}
            << QList<double>{45.4, NaN, NaN, NaN};
        QTest::newRow("theme section colour") << QStringList{"32GB DDR5"} << QList<int>{0} << QList<QPointF>{{0, 50.0}} << "C"
                                              << "nord" << "RAM  32 GB"
                                              << QStringList{"<b>32GB DDR5</b>  <b style='color:#88c0d0;'>50°C</b>",
                                                             "", "", ""}
                                              << QList<double>{50.0, NaN, NaN, NaN};
        QTest::newRow("unusable temperature") << QStringList{"32GB DDR5"} << QList<int>{0} << QList<QPointF>{{0, NaN}} << "C"
                                              << "default" << "RAM  32 GB"
                                              << QStringList{"<b>32GB DDR5</b>", "", "", ""} << none;
        // Outside text is escaped; single spaces cut, the rest kept.
        QTest::newRow("markup in a description")
            << QStringList{"16GB  <i>DDR5</i> A&B  x"} << QList<int>{} << QList<QPointF>{} << "C" << "default" << "RAM  16 GB"
            << QStringList{"<b>16GB </b> &lt;i&gt;DDR5&lt;/i&gt; A&amp;B  x", "", "", ""} << none;
        // No inventory (no dmidecode, no root): the size the kernel has heads
        // the panel, said to be the usable one.
        QTest::newRow("nothing found") << QStringList{} << QList<int>{} << QList<QPointF>{{0, 40.0}} << "C" << "default"
                                       << "RAM  16 GB usable"
                                       << QStringList{"", "", "", ""} << none;
        QTest::newRow("five modules show four") << QStringList{"4GB a", "4GB b", "4GB c", "4GB d", "4GB e"}
                                                << QList<int>{} << QList<QPointF>{} << "C" << "default" << "RAM  20 GB"
                                                << QStringList{"<b>4GB a</b>", "<b>4GB b</b>", "<b>4GB c</b>",
                                                               "<b>4GB d</b>"}
                                                << none;
    }
    void ram_rows()
    {
        QFETCH(QStringList, modules);
        QFETCH(QList<int>, module_slots);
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
        // With no module the summary is the usable size.
        a->_on_ram(inventory(modules.isEmpty() ? "16 GB" : "summary", modules, {module_slots.begin(), module_slots.end()}));
        // The hubs' first read comes from their own thread.
        const auto shown = [&] {
            for (int i = 0; i < 4; ++i) {
                const QLabel* row = a->widgets()._ram_mod_lbls[i];
                const DimmHeatBar* bar = a->widgets()._ram_heat_bars[i];
                if (row->isHidden() != rows[i].isEmpty() || (!rows[i].isEmpty() && row->text() != rows[i])
                    || bar->isHidden() != std::isnan(bars[i]))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), testenv::HANG_MS);
        QCOMPARE(a->widgets()._ram_title_lbl->text(), title);
        for (int i = 0; i < 4; ++i) {
            QLabel* row = a->widgets()._ram_mod_lbls[i];
            DimmHeatBar* bar = a->widgets()._ram_heat_bars[i];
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

    // The module hubs are read over SMBus, which a hub that does not answer
    // holds until its time-out: on a thread of their own, never the GUI
    // thread, and only while a module row shows their temperature (not
    // before the inventory, nor when it found none, nor after the rows
    // went); about once a second meanwhile.
    void hubs_read_off_the_gui_thread_for_shown_rows()
    {
        constexpr int POLL_MS = 1000;  // once a second
        auto reads = std::make_shared<std::atomic<int>>(0);
        auto on_gui = std::make_shared<std::atomic<bool>>(false);
        QThread* gui = QThread::currentThread();
        ProReaders r;
        r.dimm_temps = [reads, on_gui, gui] {
            ++*reads;
            if (QThread::currentThread() == gui)
                *on_gui = true;
            return std::vector<hwinfo::DimmTemperature>{{0, 40.0}};
        };
        auto a = make(r);
        a->_refresh_clocks();
        a->_on_ram(inventory("S", {}));
        a->_refresh_clocks();
        QTest::qWait(POLL_MS + 200);
        QCOMPARE(reads->load(), 0);

        a->_on_ram(inventory("S", {"16GB DDR5"}, {0}));
        QTRY_VERIFY_WITH_TIMEOUT(a->widgets()._ram_heat_bars[0]->temp() == std::optional<double>(40.0),
                                 testenv::HANG_MS);
        QTRY_VERIFY_WITH_TIMEOUT(reads->load() >= 2, testenv::HANG_MS);
        QVERIFY(!on_gui->load());

        a->_on_ram(inventory("S", {}));
        QVERIFY(a->widgets()._ram_heat_bars[0]->isHidden());
        const int stopped_at = reads->load();
        QTest::qWait(2 * POLL_MS + 200);
        QVERIFY(reads->load() <= stopped_at + 1);  // at most one that was under way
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
        QVERIFY(a->ram_probe_running());
        a->start_ram_probe();  // running: nothing
        QTRY_COMPARE(a->ram_summary(), QStringLiteral("2×16 GB (32 GB) DDR5-6000"));
        QVERIFY(!a->ram_probe_running());
        QVERIFY(!on_gui);
        QCOMPARE(summaries.load(), 2);
        QCOMPARE(modules.load(), 1);
        QCOMPARE(a->widgets()._ram_title_lbl->text(), QStringLiteral("RAM  32 GB"));
        QVERIFY(!a->widgets()._ram_mod_lbls[1]->isHidden());
        a->start_ram_probe();  // reported: never again
        QTest::qWait(50);
        QCOMPARE(summaries.load(), 2);
    }

    // The area goes away while the inventory waits (a polkit prompt): the
    // area's teardown gives up on it after its bound without stopping it;
    // it finishes on its own and reaches nothing of the area.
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
        QVERIFY(a->ram_probe_running());
        a.reset();
        QVERIFY(!finished->load());  // still waiting
        gate->release();
        QTRY_VERIFY(finished->load());
        QTest::qWait(50);  // a result for the area would arrive here
    }

    // The area follows the store by itself: a new unit rewrites the module
    // rows at once, a new theme reaches its gauges, heat bars, graph and
    // label style, a new interface its label and a fresh sampler, and an
    // emptied interface is chosen again and stored.
    void follows_the_settings()
    {
        ProReaders r;
        r.dimm_temps = [] { return std::vector<hwinfo::DimmTemperature>{{0, 45.4}}; };
        r.default_interface = [] { return QStringLiteral("enp14s0"); };
        auto a = make(r);
        a->_on_ram(inventory("S", {CORSAIR}, {0}));
        const ProGaugeArea::Widgets& w = a->widgets();
        QTRY_COMPARE_WITH_TIMEOUT(w._ram_mod_lbls[0]->text(), corsair_row("45°C"), testenv::HANG_MS);

        _cfg->set("temp_unit", "F");
        QCOMPARE(w._ram_mod_lbls[0]->text(), corsair_row("114°F"));
        QCOMPARE(*w._ram_heat_bars[0]->temp(), 45.4);  // the bar keeps °C

        const theme::Theme& nord = theme::get_theme("nord");
        const gauge::Stops stops = reskin::dimm_gradient_stops(&nord);
        ActiveTheme::of(*_cfg).select("nord");
        QCOMPARE(w._ram_heat_bars[0]->stops(), stops);
        for (Gauge* g : {w._g_gpu_u_pro.data(), w._g_cpu_fan.data(), w._g_gpu_fan.data()})
            QCOMPARE(g->_gradient_stops, stops);
        QCOMPARE(w._net_sparkline->in_color(), QColor(nord.net_in_color));
        QCOMPARE(w._net_sparkline->out_color(), QColor(nord.net_out_color));
        QVERIFY(a->styleSheet().contains("rgba(136,192,208,220)"));
        QVERIFY(w._ram_mod_lbls[0]->text().contains("color:#88c0d0;"));

        const net_io::NetSampler* before = a->net_sampler();
        _cfg->set("net_iface", "wlan0");
        QCOMPARE(w._net_iface_lbl->text(), QStringLiteral("wlan0"));
        QVERIFY(a->net_sampler() != before);
        _cfg->set("net_iface", "");
        QCOMPARE(_cfg->get("net_iface").to_text(), QStringLiteral("enp14s0"));
        QCOMPARE(w._net_iface_lbl->text(), QStringLiteral("enp14s0"));
    }

    // The GPU panel reads the GPU it was built with: a GPU picked later (or
    // a reset) takes effect at the next start, as for the sensor worker's
    // temperature, so name, clock and the other values never mix two cards.
    void gpu_panel_keeps_its_card()
    {
        _cfg->set("gpu_backend", "amdgpu");
        _cfg->set("gpu_card", "card1");
        QStringList asked;
        const auto note = [&asked](const char* what) {
            return [&asked, what](const ProReaders::Gpu& g) {
                asked << QLatin1String(what) + QLatin1Char(' ') + g.backend + QLatin1Char('/') + g.card;
                return 1000.0;
            };
        };
        ProReaders r;
        r.gpu_name = [&asked](const ProReaders::Gpu& g) {
            asked << "name " + g.backend + "/" + g.card;
            return QStringLiteral("card");
        };
        r.gpu_max_mhz = note("max");
        r.gpu_clock_mhz = note("clock");
        r.gpu_usage_percent = note("usage");
        r.gpu_fan_percent = note("fan");
        r.gpu_power_w = note("power");
        auto a = make(r);
        _cfg->set("gpu_backend", vendor::BACKEND_AUTO);
        _cfg->set("gpu_card", "card0");
        asked.clear();
        a->_refresh_clocks();
        QCOMPARE(asked, QStringList({"clock amdgpu/card1", "usage amdgpu/card1", "fan amdgpu/card1",
                                     "power amdgpu/card1"}));
    }

    // Rates appear from the second refresh on: the first only primes the
    // sampler, and shows no rate (empty lines, no point), never a made-up
    // 0.0. A configured interface the machine does not have shows
    // unavailable rates (empty lines), no graph at all (no flat line at 0)
    // and says which one is missing; an empty interface (none to choose)
    // leaves the label alone.
    void network_rates()
    {
        const QString root = testenv::root() + "/host";
        write_net_dev(root, 1'000'000, 500'000);
        double now = 100.0;
        ProReaders r;
        r.make_net_sampler = [&] { return std::make_unique<net_io::NetSampler>(root, [&] { return now; }); };
        auto a = make(r);
        const net_io::NetSampler* first = a->net_sampler();
        _cfg->set("net_iface", "eth0");  // a fresh sampler for the new interface
        QVERIFY(a->net_sampler() != first);

        a->_refresh_clocks();
        QCOMPARE(a->widgets()._net_rx_lbl->text(), QString());
        QCOMPARE(a->widgets()._net_tx_lbl->text(), QString());
        QCOMPARE(a->widgets()._net_iface_lbl->text(), QStringLiteral("eth0"));
        QVERIFY(a->widgets()._net_sparkline->rx().empty());

        write_net_dev(root, 3'500'000, 1'000'000);
        now += 1.0;
        a->_refresh_clocks();
        QCOMPARE(a->widgets()._net_rx_lbl->text(), QStringLiteral("↓ IN    2.5 MB/s"));
        QCOMPARE(a->widgets()._net_tx_lbl->text(), QStringLiteral("↑ OUT   0.5 MB/s"));
        QCOMPARE(a->widgets()._net_sparkline->rx(), std::deque<double>{2.5});
        QCOMPARE(a->widgets()._net_sparkline->tx(), std::deque<double>{0.5});

        write_net_dev(root, 3'500'000 + 123'400'000, 1'000'000);
        now += 1.0;
        a->_refresh_clocks();
        QCOMPARE(a->widgets()._net_rx_lbl->text(), QStringLiteral("↓ IN  123.4 MB/s"));

        QCOMPARE(a->widgets()._net_sparkline->rx().size(), size_t(2));
        _cfg->set("net_iface", "wlan9");
        for (int i = 0; i < 2; ++i) {
            now += 1.0;
            a->_refresh_clocks();
            QCOMPARE(a->widgets()._net_rx_lbl->text(), QString());
            QCOMPARE(a->widgets()._net_tx_lbl->text(), QString());
            QCOMPARE(a->widgets()._net_iface_lbl->text(), QStringLiteral("wlan9 not found"));
        }
        QVERIFY(a->widgets()._net_sparkline->rx().empty());
        QVERIFY(a->widgets()._net_sparkline->tx().empty());

        _cfg->set("net_iface", "");
        a->widgets()._net_iface_lbl->setText("before");
        for (int i = 0; i < 2; ++i) {
            now += 1.0;
            a->_refresh_clocks();
        }
        QCOMPARE(a->widgets()._net_rx_lbl->text(), QString());
        QCOMPARE(a->widgets()._net_iface_lbl->text(), QStringLiteral("before"));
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
        r.gpu_power_w = [&](const ProReaders::Gpu&) { return gpu_w; };
        r.gpu_usage_percent = [&](const ProReaders::Gpu&) { return usage; };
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
        QTEST(a->widgets()._cpu_mhz_lbl->text(), "cpu_line");
        QTEST(a->widgets()._gpu_watt_lbl->text(), "gpu_watt");
        QTEST(a->widgets()._cpu_watt_lbl->text(), "cpu_watt");
        QTEST(a->widgets()._g_gpu_u_pro->target(), "usage_target");
        // A usage the machine does not give is the gauge's unavailable face.
        QCOMPARE(a->widgets()._g_gpu_u_pro->is_unavailable(), !std::isfinite(usage));
        QCOMPARE(a->widgets()._gpu_mhz_lbl->text(), QString());  // no GPU clock reader
        if (rapl_on) {  // each reading hands its counter state to the next
            QCOMPARE(reads, 2);
            QCOMPARE(seen, std::optional(cpu_power::RaplCounterState{1000, 1.0}));
        } else {
            QCOMPARE(reads, 0);
        }
    }

    // A value line or a module row whose digits change keeps its size:
    // nothing is laid out again, the line only repaints. A text wider than
    // the line's sample asks the layout for the room it needs.
    void value_lines_relay_out_nothing()
    {
        double cpu_mhz = 4500, rx_bytes = 0, now = 0;
        const QString net_root = testenv::root() + "/net";
        auto hub = std::make_shared<std::atomic<double>>(45.4);
        ProReaders r;
        r.dimm_temps = [hub] { return std::vector<hwinfo::DimmTemperature>{{0, hub->load()}}; };
        r.cpu_max_mhz = [] { return 5700.0; };
        r.cpu_freq_mhz = [&] { return cpu_mhz; };
        // Each sample a second after the one before, the area's own timer's
        // among them (a rate needs time between two samples).
        r.make_net_sampler = [&] { return std::make_unique<net_io::NetSampler>(net_root, [&] { return now += 1; }); };
        _cfg->set("net_iface", "eth0");
        write_net_dev(net_root, 0, 0);
        auto a = make(r, false);
        a->resize(600, 300);
        ProGaugeArea::Widgets w;
        auto* panel = new QWidget(a.get());
        auto* lay = new QVBoxLayout(panel);
        auto* clock = new ValueLabel(QStringLiteral("8888 / 8888 MHz"), panel);
        auto* rx = new ValueLabel(QStringLiteral("↓ IN  888.8 MB/s"), panel);
        auto* module = new CompactRow(panel);
        module->setTextFormat(Qt::RichText);
        lay->addWidget(clock);
        lay->addWidget(rx);
        lay->addWidget(module);
        lay->addStretch();
        auto* outer = new QVBoxLayout(a.get());
        outer->addWidget(panel);
        w._cpu_mhz_lbl = clock;
        w._net_rx_lbl = rx;
        w._net_sparkline = new NetSparkline(panel);
        w._ram_mod_lbls = {module};
        a->set_widgets(w);
        a->show();
        QVERIFY(QTest::qWaitForWindowExposed(a.get(), testenv::HANG_MS));
        a->_on_ram(inventory("S", {CORSAIR}, {0}));
        QTRY_VERIFY_WITH_TIMEOUT(module->text().contains(QStringLiteral("45°C")), testenv::HANG_MS);
        a->_refresh_clocks();  // primes the network rates,
        a->_refresh_clocks();  // which show from the second sample on
        QCoreApplication::processEvents();  // the panel's layout,
        QCoreApplication::processEvents();  // then the area's
        QCOMPARE(clock->text(), QStringLiteral("4500 / 5700 MHz"));
        QCOMPARE(rx->text(), QStringLiteral("↓ IN    0.0 MB/s"));

        struct Counter : QObject {
            int layouts = 0, paints = 0;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                layouts += e->type() == QEvent::LayoutRequest;
                paints += e->type() == QEvent::Paint && qobject_cast<ValueLabel*>(o);
                return false;
            }
        } counter;
        for (QWidget* watched : {static_cast<QWidget*>(a.get()), panel, static_cast<QWidget*>(clock),
                                 static_cast<QWidget*>(rx), static_cast<QWidget*>(module)})
            watched->installEventFilter(&counter);
        const QRect clock_at = clock->geometry();
        hub->store(46.2);  // read on the hubs' thread
        QTRY_VERIFY_WITH_TIMEOUT(module->text().contains(QStringLiteral("46°C")), testenv::HANG_MS);
        a->on_reading();  // the area's own timer waits for the next reading
        for (int i = 1; i <= 3; ++i) {
            cpu_mhz = 4500 - 700 * i;
            rx_bytes += 2500000.0 * i;
            write_net_dev(net_root, quint64(rx_bytes), 0);
            a->_refresh_clocks();
            QCoreApplication::processEvents();
        }
        QCOMPARE(clock->text(), QStringLiteral("2400 / 5700 MHz"));
        QCOMPARE(rx->text(), QStringLiteral("↓ IN    7.5 MB/s"));
        QCOMPARE(module->text(), corsair_row(QStringLiteral("46°C")));
        QCOMPARE(counter.layouts, 0);
        QVERIFY(counter.paints > 0);
        QVERIFY(clock->isVisible() && !clock->isHidden());
        QCOMPARE(clock->geometry(), clock_at);

        // Wider than the sample: the line takes the room it needs.
        cpu_mhz = 123456;
        a->_refresh_clocks();
        QCoreApplication::processEvents();
        QVERIFY(counter.layouts > 0);
        QVERIFY(clock->width() >= clock->fontMetrics().horizontalAdvance(clock->text()));
    }

    // Readings at the given times (s after the last refresh) against the
    // refreshes they make: one per reading about a second apart, about one
    // a second from a faster poll, none for a reading soon after a refresh.
    // The start's first reading refreshes even 0.4 s after the refresh
    // before it (the rates that need two samples then show with the first
    // values), without moving the one-second rhythm.
    void refreshes_with_the_readings_data()
    {
        QTest::addColumn<QList<double>>("readings");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("once a second, first shot at 0.4 s") << QList<double>{0.4, 1.0, 2.0, 3.0} << 4;
        QTest::newRow("late and early by 0.2 s") << QList<double>{1.2, 2.0, 3.2, 3.97} << 4;
        QList<double> fast;
        for (int i = 1; i <= 20; ++i)
            fast << i * 0.1;
        QTest::newRow("ten a second") << fast << 2;
        QTest::newRow("every two seconds") << QList<double>{2.0, 4.0, 6.0} << 3;
    }
    void refreshes_with_the_readings()
    {
        QFETCH(QList<double>, readings);
        int reads = 0;
        ProReaders r;
        r.cpu_freq_mhz = [&] {
            ++reads;
            return 4000.0;
        };
        auto a = make(r);
        double now = 50.0;
        a->set_clock([&] { return now; });
        a->_refresh_clocks();
        reads = 0;
        for (double t : readings) {
            now = 50.0 + t;
            a->on_reading();
            // The timer starts over from each reading and only comes in
            // when the next reading is late.
            QVERIFY(a->refresh_timer()->isActive());
            QCOMPARE(a->refresh_timer()->interval(), 1250);
        }
        QTEST(reads, "refreshes");
    }

    // The CPU fan in per cent of its own maximum; a fan whose chip gives no
    // maximum in RPM on a scale that never shrinks; no fan: unavailable.
    void cpu_fan_gauge()
    {
        hwinfo::CpuFanSpeed fan;
        ProReaders r;
        r.cpu_fan = [&] { return fan; };
        auto a = make(r);
        Gauge* g = a->widgets()._g_cpu_fan;
        a->_refresh_clocks();
        QVERIFY(g->is_unavailable());

        struct Step {
            double rpm, percent;
            const char* unit;
            double hi, target;
        };
        const Step steps[] = {
            {1200, 40, "%", 100, 40},      // a fan with a maximum
            {2900, NaN, "RPM", 3000, 2900}, // no maximum: never "97 %"
            {4200, NaN, "RPM", 5000, 4200}, // faster: the scale grows
            {800, NaN, "RPM", 5000, 800},   // and stays
            {0, 0, "%", 100, 0},            // a stopped fan is 0, not missing
        };
        // The arc's colour where the value stands: a fan in per cent runs
        // through the gradient to its alarm red; one in RPM has no maximum
        // to be near and keeps the gradient's normal colour at any speed.
        const auto arc = [&] { return gauge::color_at(g->_gradient_stops, g->target() / g->hi); };
        const QColor alarm = gauge::color_at(g->_build_stops(), 1.0);
        const QColor normal = gauge::color_at(g->_build_stops(), 0.25);
        for (const Step& s : steps) {
            fan = {s.rpm, s.percent};
            a->_refresh_clocks();
            QCOMPARE(g->unit, QString::fromLatin1(s.unit));
            QCOMPARE(g->hi, s.hi);
            QVERIFY(!g->is_unavailable());
            QCOMPARE(g->target(), s.target);
            if (g->unit == QLatin1String("RPM"))
                QCOMPARE(arc(), normal);
            else
                QCOMPARE(arc(), gauge::color_at(g->_build_stops(), s.percent / 100.0));
        }
        fan = {2000, 100};
        a->_refresh_clocks();
        QCOMPARE(arc(), alarm);  // near its own maximum: the alarm end
        // A theme keeps it so: its gradient in per cent, its normal colour in RPM.
        fan = {2900, NaN};
        a->_refresh_clocks();
        _cfg->set("theme", "nord");
        const gauge::Stops nord = reskin::dimm_gradient_stops(&theme::get_theme("nord"));
        QCOMPARE(arc(), gauge::color_at(nord, 0.25));
        a->_refresh_clocks();
        QCOMPARE(arc(), gauge::color_at(nord, 0.25));
        fan = {};
        a->_refresh_clocks();
        QVERIFY(g->is_unavailable());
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
        QCOMPARE(a->refresh_timer()->interval(), 1000);
        QVERIFY(a->refresh_timer()->isActive());
        a->_on_ram(inventory("S", {"16GB DDR5"}));
        a->_refresh_clocks();
        a->_refresh_dimm_temps();
        QCOMPARE(reads, 2);
        QCOMPARE(a->cpu_mhz(), 4000.0);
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
