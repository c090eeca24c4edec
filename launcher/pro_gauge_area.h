#pragma once
// The widget behind the Pro dashboard's grid. The Pro window lays the
// gauges and panels out on it and hands it the widgets to keep current
// (set_widgets); the area then refreshes them once a second from the
// hardware readers: CPU and GPU clocks, GPU usage, the two fans, CPU and GPU
// power, network rates and the RAM panel's module rows with their DDR5
// temperatures. It fetches the memory inventory once, off the GUI thread,
// since that may need a slow tool and a polkit prompt, and the module
// temperatures are read over SMBus on a thread of their own
// (DimmTempPoller), only while a module row is there to show them.
//
// The refresh keeps in step with the sensor readings the window hands on
// (on_reading): its gauges then start to glide in the frames the reading's
// gauges do, one burst of animation a second, and the GUI thread wakes once
// a second for both. Its own timer refreshes only while no reading comes.
//
// The area follows the settings itself: a new interface in the store gets
// its label and a fresh sampler, a new temperature unit its module rows, a
// new theme its label style, graph colours, gauge gradients and heat bars.
//
// Its GPU panel stays on the GPU the settings named when it was built, as
// the sensor worker's temperature does: a GPU picked later (or a reset)
// takes effect at the next start, and the panel never mixes two cards.
//
// Every widget starts empty and every step checks its widget, so an area
// that no window filled refreshes without showing anything.
#include "zandrel/background.h"
#include "zandrel/gauge.h"
#include "zandrel/timebase.h"
#include "zandrel/window.h"
#include "zandrel_pro/cpu_power.h"
#include "zandrel_pro/dimm_temp.h"
#include "zandrel_pro/hwinfo.h"
#include "zandrel_pro/net_io.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DimmHeatBar;
class DimmTempPoller;
class Gauge;
class NetSparkline;
class QLabel;
class QTimer;

namespace theme {
struct Theme;
}

// The hardware the area reads, one function each. An empty function gives
// the neutral value (0, "", nothing), as the hardware readers themselves do
// when their source is missing. The GPU ones are handed the GPU the area
// was built with. All run on the GUI thread except ram_summary, ram_modules
// and ram_slots, which the memory inventory calls off it, and dimm_temps,
// which runs on the module temperatures' own thread.
struct ProReaders {
    using Gpu = hwinfo::GpuChoice;
    std::function<QString()> cpu_name;
    std::function<QString(const Gpu&)> gpu_name;
    std::function<double()> cpu_max_mhz;
    std::function<double(const Gpu&)> gpu_max_mhz;
    std::function<double()> cpu_freq_mhz;
    std::function<double(const Gpu&)> gpu_clock_mhz;
    std::function<double(const Gpu&)> gpu_usage_percent;
    // The CPU fan: per cent of its own maximum, else only RPM.
    std::function<hwinfo::CpuFanSpeed()> cpu_fan;
    std::function<double(const Gpu&)> gpu_fan_percent;
    std::function<double(const Gpu&)> gpu_power_w;
    std::function<bool()> cpu_power_enabled;
    std::function<cpu_power::Reading(const std::optional<cpu_power::RaplCounterState>&)> cpu_power_read;
    // DDR5 module temperatures, each with its hub's slot.
    std::function<std::vector<hwinfo::DimmTemperature>()> dimm_temps;
    std::function<QString()> ram_summary;
    std::function<QStringList()> ram_modules;
    // Each module's slot, in the order of ram_modules (-1: unknown).
    std::function<std::vector<int>()> ram_slots;
    // The interface the network panel shows when none is configured.
    std::function<QString()> default_interface;
    // A byte-counter sampler for a new interface (none: the machine's).
    std::function<std::unique_ptr<net_io::NetSampler>()> make_net_sampler;

    // The machine's own readers (the Pro engines).
    static ProReaders system();
};

// What the memory inventory found: the summary, one description per
// installed module and each module's slot (empty: unknown).
struct RamInventory {
    QString summary;
    QStringList modules;
    std::vector<int> module_slots;
};

class ProGaugeArea : public GaugeArea {
    Q_OBJECT
public:
    // The widgets the window lays out and hands over; the area keeps them
    // current. Any of them may be missing.
    struct Widgets {
        QList<QPointer<QLabel>> _ram_mod_lbls;
        QList<QPointer<DimmHeatBar>> _ram_heat_bars;
        QPointer<QLabel> _ram_title_lbl;
        QPointer<Gauge> _g_gpu_u_pro;
        QPointer<Gauge> _g_cpu_fan;
        QPointer<Gauge> _g_gpu_fan;
        QPointer<QLabel> _cpu_mhz_lbl;
        QPointer<QLabel> _gpu_mhz_lbl;
        QPointer<QLabel> _cpu_watt_lbl;
        QPointer<QLabel> _gpu_watt_lbl;
        QPointer<NetSparkline> _net_sparkline;
        QPointer<QLabel> _net_rx_lbl;
        QPointer<QLabel> _net_tx_lbl;
        QPointer<QLabel> _net_iface_lbl;
    };

    ProGaugeArea(Config& config, QWidget* parent = nullptr, ProReaders readers = ProReaders::system());
    // An inventory still running after the bound is left to finish on its
    // own; it never reaches this area again.
    ~ProGaugeArea() override;
    // Reads the names and maximum clocks, makes the network sampler, starts
    // the one-second timer and refreshes once; from then on the area
    // follows the settings store and the active theme.
    void init() override;

    // Takes the window's widgets (replacing any handed over before).
    void set_widgets(Widgets widgets);
    const Widgets& widgets() const { return _w; }

    // The one-second refresh: clocks, usage, fans, power, network, then
    // _refresh_info().
    void _refresh_clocks();
    // A sensor reading arrived. The area refreshes with it when about a
    // second has passed since its last refresh (a faster poll refreshes it
    // about once a second), and its timer starts over from the reading, a
    // little longer than a second, so that it refreshes only when the next
    // reading does not come in time.
    void on_reading();
    // Whether the values the start fetches off the GUI thread are in: the
    // memory inventory's answer and, while a module row shows, the first
    // read of the module temperatures. start_values_arrived() says when
    // one of them came.
    bool start_values_in() const;
    // The clock the refreshes are timed by (for tests; the default is
    // timebase::monotonic_seconds).
    void set_clock(timebase::Clock clock);
    // RAM title and row visibility, then _refresh_dimm_temps().
    void _refresh_info();
    // Module rows and heat bars, with the latest module temperatures; the
    // reads run while a row shows a module.
    void _refresh_dimm_temps();
    // The latest module temperatures (°C), row by row: each module's own hub by
    // its slot; a module without a known slot, a hub that did not answer or
    // an unusable value is an empty entry.
    std::vector<std::optional<double>> _dimm_temps() const;
    // A read of the module temperatures came in (GUI thread).
    void _on_dimm_read(const std::vector<hwinfo::DimmTemperature>& temps);
    // The reads of the module temperatures (none without a reader).
    const DimmTempPoller* dimm_poller() const { return _dimm_poller; }
    // The configured interface on the network panel, with rates starting
    // over; an empty one is chosen (the busiest) and stored, when one is
    // found.
    void _apply_interface();
    // The theme's label style, graph colours, gauge gradients, heat bars
    // and module row colour.
    void _apply_theme(const theme::Theme& theme);
    // Starts the memory inventory unless it reported already or is running.
    void start_ram_probe();
    // The inventory's result (GUI thread).
    void _on_ram(const RamInventory& inventory);

    // The model names read at construction, for the identity panels.
    const QString& cpu_name() const { return _hw_cpu_name; }
    const QString& gpu_name() const { return _hw_gpu_name; }
    // What tests and benchmarks look at.
    const QString& ram_summary() const { return _hw_ram_summary; }
    const QStringList& ram_modules() const { return _hw_ram_modules; }
    bool ram_probe_running() const { return _ram_probe_running; }
    double cpu_mhz() const { return _hw_cpu_mhz; }
    const net_io::NetSampler* net_sampler() const { return _net_sampler.get(); }
    const QTimer* refresh_timer() const { return _hw_timer; }
    const ProReaders& readers() const { return _readers; }

signals:
    void start_values_arrived();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _on_config_changed(const QString& key);
    void _refresh_network();
    std::unique_ptr<net_io::NetSampler> _make_sampler() const;

    ProReaders _readers;
    Widgets _w;
    hwinfo::GpuChoice _gpu;  // taken at construction

    // Read once at construction.
    QString _hw_cpu_name;
    QString _hw_gpu_name;
    double _cpu_max_mhz = 0.0;
    double _gpu_max_mhz = 0.0;
    // From the inventory; empty until it reports.
    QString _hw_ram_summary;
    QStringList _hw_ram_modules;
    std::vector<int> _hw_ram_slots;
    bool _ram_probe_running = false;
    // The module temperatures' reads, and their latest result (empty while
    // no row shows a module).
    DimmTempPoller* _dimm_poller = nullptr;
    std::vector<hwinfo::DimmTemperature> _dimm_read;
    // The latest readings.
    double _hw_cpu_mhz = 0.0;
    double _hw_gpu_mhz = 0.0;
    double _hw_gpu_usage = 0.0;
    std::optional<cpu_power::RaplCounterState> _cpu_rapl_state;
    // The theme's gauge gradient for the CPU fan in per cent (empty: the
    // gauge's own stops).
    gauge::Stops _cpu_fan_gradient;
    // A fresh one for each interface.
    std::unique_ptr<net_io::NetSampler> _net_sampler;
    QTimer* _hw_timer = nullptr;
    timebase::Clock _clock;
    std::optional<double> _refreshed_at;  // the last refresh, on _clock
    // Until the first reading: the refreshes show their gauges' values at
    // once (the start's values, not a glide up from the scale's bottom).
    bool _before_first_reading = true;
    bool _dimm_answered = false;  // a read of the module temperatures came in

    BackgroundJobs _jobs{this};  // last: goes first
};

namespace pro_gauge_area {

// "RAM  32 GB" from module descriptions that begin with their size
// ("16GB DDR5-6000 ..."); empty when no description gives a number.
QString ram_title(const QStringList& modules);
// The RAM header: ram_title(modules), else with no module known the size
// the summary then holds, which is the usable memory ("RAM  15 GB usable"),
// else "RAM".
QString ram_header(const QStringList& modules, const QString& summary);
// The CPU fan on its gauge: per cent of the fan's own maximum, or, for a
// fan whose chip gives none, RPM on a scale of whole thousands (at least
// 3000) that grows with the fastest speed seen; unavailable without a fan.
// `gradient` is the gauge's gradient in per cent (empty: its own stops).
void show_cpu_fan(Gauge& gauge, const hwinfo::CpuFanSpeed& fan, const gauge::Stops& gradient = {});
// The CPU fan gauge's colours. In per cent of the fan's own maximum the
// gradient (empty: the gauge's own stops) runs up to its alarm end. In RPM
// there is no maximum the speed could be near, so no alarm colour: the arc
// keeps the gradient's normal colour (the one at a quarter of it) whatever
// the speed.
gauge::Stops cpu_fan_stops(const Gauge& gauge, const gauge::Stops& gradient, bool in_rpm);
// A module row as rich text: size and type in bold, the rest plain, each
// piece escaped; with a temperature, its number in the unit ("C" or "F")
// and colour after it.
QString module_row(const QString& description, std::optional<double> temp_c, const QString& unit,
                   const QString& colour);
// "cur / max MHz", "cur MHz" when the maximum is unknown (0), or empty when
// the current clock is 0.
QString clock_line(double cur_mhz, double max_mhz);
// "N W", or empty for 0.
QString watt_line(double watts);
// "↓ IN  " / "↑ OUT " followed by the rate as "%5.1f MB/s"; empty for an
// unavailable rate.
QString rx_line(double mb_s);
QString tx_line(double mb_s);

}  // namespace pro_gauge_area
