#pragma once
// The widget behind the Pro dashboard's grid. The Pro window lays the
// gauges and panels out on it and hands it the widgets to keep current; the
// area then refreshes them once a second from the hardware readers: CPU and
// GPU clocks, GPU usage, the two fans, CPU and GPU power, network rates and
// the RAM panel's module rows with their DDR5 temperatures. It also runs
// the RAM probe, a thread that fetches the memory inventory once, since
// that may need a slow tool and a polkit prompt.
//
// Every widget field starts empty and every step checks its widget, so an
// area that no window filled refreshes without showing anything.
#include "zandrel/window.h"
#include "zandrel_pro/cpu_power.h"
#include "zandrel_pro/dimm_temp.h"
#include "zandrel_pro/net_io.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DimmHeatBar;
class Gauge;
class NetSparkline;
class QLabel;
class QTimer;

// The hardware the area reads, one function each. An empty function gives
// the neutral value (0, "", nothing), as the hardware readers themselves do
// when their source is missing. All run on the GUI thread except
// ram_summary and ram_modules, which the RAM probe calls on its thread.
struct ProReaders {
    std::function<QString()> cpu_name;
    std::function<QString(const Config&)> gpu_name;
    std::function<double()> cpu_max_mhz;
    std::function<double(const Config&)> gpu_max_mhz;
    std::function<double()> cpu_freq_mhz;
    std::function<double(const Config&)> gpu_clock_mhz;
    std::function<double(const Config&)> gpu_usage_percent;
    std::function<double()> cpu_fan_percent;
    std::function<double(const Config&)> gpu_fan_percent;
    std::function<double(const Config&)> gpu_power_w;
    std::function<bool()> cpu_power_enabled;
    std::function<cpu_power::Reading(const std::optional<cpu_power::RaplCounterState>&)> cpu_power_read;
    // DDR5 module temperatures in the order their hubs were found.
    std::function<std::vector<hwinfo::DimmTemperature>()> dimm_temps;
    std::function<QString()> ram_summary;
    std::function<QStringList()> ram_modules;
    // The interface the network panel shows when none is configured.
    std::function<QString()> default_interface;

    // The machine's own readers (the Pro engines).
    static ProReaders system();
};

// The one-time memory inventory, on its own thread. It touches nothing of
// the area: it only calls the two inventory functions it was given and
// reports their result as a JSON object {"summary": ..., "modules": [...]}.
class RamProbe : public QThread {
    Q_OBJECT
public:
    RamProbe(std::function<QString()> summary, std::function<QStringList()> modules, QObject* parent = nullptr);

signals:
    void done(const QString& payload);

protected:
    void run() override;

private:
    std::function<QString()> _summary;
    std::function<QStringList()> _modules;
};

class ProGaugeArea : public GaugeArea {
    Q_OBJECT
public:
    ProGaugeArea(Config& config, QWidget* parent = nullptr, ProReaders readers = ProReaders::system());
    // A probe still running is left to finish on its own and deletes
    // itself then; it never reaches this area again.
    ~ProGaugeArea() override;
    // Reads the names and maximum clocks, makes the network sampler, starts
    // the one-second timer and refreshes once.
    void init() override;

    // The one-second refresh: clocks, usage, fans, power, network, then
    // _refresh_info().
    void _refresh_clocks();
    // RAM title and row visibility, then _refresh_dimm_temps().
    void _refresh_info();
    // Module rows and heat bars (also the window's idle tick).
    void _refresh_dimm_temps();
    // The module temperatures (°C) in hub order, row i beside hub i; an
    // unusable value is an empty entry.
    std::vector<std::optional<double>> _dimm_temps() const;
    // Starts the RAM probe unless it reported already or is running.
    void start_ram_probe();
    // The probe's result (GUI thread).
    void _on_ram(const QString& payload);

    // Read once at construction.
    QString _hw_cpu_name;
    QString _hw_gpu_name;
    double _cpu_max_mhz = 0.0;
    double _gpu_max_mhz = 0.0;
    // From the probe; empty until it reports.
    QString _hw_ram_summary;
    QStringList _hw_ram_modules;
    // The latest readings.
    double _hw_cpu_mhz = 0.0;
    double _hw_gpu_mhz = 0.0;
    double _hw_gpu_usage = 0.0;
    std::optional<cpu_power::RaplCounterState> _cpu_rapl_state;
    // The probe while it runs.
    QPointer<RamProbe> _ram_thread;

    // The widgets the window hands over; all empty at first.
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
    // Replaced by the settings when the interface changes.
    std::unique_ptr<net_io::NetSampler> _net_sampler;

    QTimer* _hw_timer = nullptr;

    const ProReaders& readers() const { return _readers; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh_network();

    ProReaders _readers;
};

namespace pro_gauge_area {

// "RAM  32 GB" from module descriptions that begin with their size
// ("16GB DDR5-6000 ..."); empty when no description gives a number.
QString ram_title(const QStringList& modules);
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
// "↓ IN  " / "↑ OUT " followed by the rate as "%5.1f MB/s".
QString rx_line(double mb_s);
QString tx_line(double mb_s);

}  // namespace pro_gauge_area
