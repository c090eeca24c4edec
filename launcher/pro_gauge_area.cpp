#include "launcher/pro_gauge_area.h"

#include "launcher/dimm_heat_bar.h"
#include "launcher/net_sparkline.h"
#include "launcher/panel_labels.h"
#include "launcher/reskin.h"
#include "zandrel/config.h"
#include "zandrel/gauge.h"
#include "zandrel/numtext.h"
#include "zandrel/reading.h"
#include "zandrel_pro/dimm_temp_poller.h"
#include "zandrel_pro/hwinfo.h"
#include "zandrel_pro/hwinfo_ram.h"
#include "zandrel_pro/active_theme.h"
#include "zandrel_pro/theme.h"

#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int REFRESH_MS = 1000;
// How far off a second a reading may arrive and still be the one that
// refreshes: the sensor thread's timer may shift by 5 % and a busy GUI
// thread takes a reading late.
constexpr int READING_SLACK_MS = 250;
// The shortest time over which a rate (network, CPU power) is worth taking
// at the first reading.
constexpr int FIRST_RATE_MIN_MS = 250;
constexpr int ROWS = 4;

// A reading that is not a number counts as 0 (the readers' "unavailable").
double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// Calls a reader, or gives the neutral value when there is none.
template <class R, class... A>
R call(const std::function<R(A...)>& fn, R neutral, A... args)
{
    return fn ? fn(args...) : neutral;
}

// A label's text, set only when it changes; a value line keeps its size
// while its number fits, a module row while its runs take the same room (no
// layout for a change of digits).
void set_line(const QPointer<QLabel>& label, const QString& text)
{
    if (!label || label->text() == text)
        return;
    if (auto* value = qobject_cast<ValueLabel*>(label.data()))
        value->set_value(text);
    else if (auto* row = qobject_cast<CompactRow*>(label.data()))
        row->set_row(text);
    else
        label->setText(text);
}

// "rgba(r,g,b,alpha)" of a colour.
QString rgba(const QColor& c, int alpha)
{
    return QStringLiteral("rgba(") + numtext::integer(c.red()) + QLatin1Char(',') + numtext::integer(c.green())
        + QLatin1Char(',') + numtext::integer(c.blue()) + QLatin1Char(',') + numtext::integer(alpha)
        + QLatin1Char(')');
}

}  // namespace

// ---------------------------------------------------------------------------

ProReaders ProReaders::system()
{
    ProReaders r;
    r.cpu_name = [] { return hwinfo::cpu_name(); };
    r.gpu_name = [](const hwinfo::GpuChoice& g) { return hwinfo::gpu_name(g); };
    r.cpu_max_mhz = [] { return hwinfo::cpu_max_mhz(); };
    r.gpu_max_mhz = [](const hwinfo::GpuChoice& g) { return hwinfo::gpu_max_mhz(g); };
    r.cpu_freq_mhz = [] { return hwinfo::cpu_freq_mhz(); };
    r.gpu_clock_mhz = [](const hwinfo::GpuChoice& g) { return hwinfo::gpu_clock_mhz(g); };
    r.gpu_usage_percent = [](const hwinfo::GpuChoice& g) { return hwinfo::gpu_usage_percent(g); };
    r.cpu_fan = [] { return hwinfo::cpu_fan(); };
    r.gpu_fan_percent = [](const hwinfo::GpuChoice& g) { return hwinfo::gpu_fan_percent(g); };
    r.gpu_power_w = [](const hwinfo::GpuChoice& g) { return hwinfo::gpu_power_w(g); };
    r.cpu_power_enabled = [] { return cpu_power::is_enabled(); };
    r.cpu_power_read = [](const std::optional<cpu_power::RaplCounterState>& prev) { return cpu_power::read_w(prev); };
    r.dimm_temps = [] { return hwinfo::read_dimm_temps(); };
    r.ram_summary = [] { return hwinfo::ram_summary(); };
    r.ram_modules = [] { return hwinfo::ram_modules(); };
    r.ram_slots = [] { return hwinfo::ram_inventory().module_slots; };
    r.default_interface = [] { return net_io::default_interface(); };
    return r;
}

// ---------------------------------------------------------------------------

ProGaugeArea::ProGaugeArea(Config& config, QWidget* parent, ProReaders readers)
    : GaugeArea(config, parent), _readers(std::move(readers)), _clock(&timebase::monotonic_seconds)
{
}

// The inventory can run for a minute (two tool time-outs and a polkit
// prompt); stopping it by force could leave its cache half written. The
// jobs wait for it within their bound and otherwise let it finish unheard.
ProGaugeArea::~ProGaugeArea() = default;

void ProGaugeArea::init()
{
    GaugeArea::init();
    // The area fills every pixel of its rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _hw_cpu_name = call(_readers.cpu_name, QString());
    _gpu = hwinfo::GpuChoice(_config);
    _hw_gpu_name = call<QString, const ProReaders::Gpu&>(_readers.gpu_name, QString(), _gpu);
    _cpu_max_mhz = finite_or_zero(call(_readers.cpu_max_mhz, 0.0));
    _gpu_max_mhz = finite_or_zero(call<double, const ProReaders::Gpu&>(_readers.gpu_max_mhz, 0.0, _gpu));
    _net_sampler = _make_sampler();
    if (_readers.dimm_temps) {
        _dimm_poller = new DimmTempPoller(_readers.dimm_temps, this);
        connect(_dimm_poller, &DimmTempPoller::read, this, &ProGaugeArea::_on_dimm_read);
    }
    _hw_timer = new QTimer(this);
    _hw_timer->setInterval(REFRESH_MS);
    connect(_hw_timer, &QTimer::timeout, this, &ProGaugeArea::_refresh_clocks);
    _hw_timer->start();
    _refresh_clocks();

    connect(&_config, &Config::changed, this, &ProGaugeArea::_on_config_changed);
    connect(&ActiveTheme::of(_config), &ActiveTheme::changed, this, &ProGaugeArea::_apply_theme);
}

void ProGaugeArea::set_widgets(Widgets widgets)
{
    _w = std::move(widgets);
}

std::unique_ptr<net_io::NetSampler> ProGaugeArea::_make_sampler() const
{
    std::unique_ptr<net_io::NetSampler> s = _readers.make_net_sampler ? _readers.make_net_sampler() : nullptr;
    return s ? std::move(s) : std::make_unique<net_io::NetSampler>();
}

// --- the settings ------------------------------------------------------------

void ProGaugeArea::_on_config_changed(const QString& key)
{
    if (key == QLatin1String("net_iface"))
        _apply_interface();
    else if (key == QLatin1String("temp_unit"))
        _refresh_dimm_temps();
}

void ProGaugeArea::_apply_interface()
{
    QString iface = _config.get(QStringLiteral("net_iface")).to_text();
    if (iface.isEmpty() && _readers.default_interface) {
        iface = _readers.default_interface();
        if (!iface.isEmpty()) {
            _config.set(QStringLiteral("net_iface"), iface);  // comes back here with it
            return;
        }
    }
    set_line(_w._net_iface_lbl, iface);
    // Rates, and the graph, start over on the new interface.
    _net_sampler = _make_sampler();
    if (_w._net_sparkline)
        _w._net_sparkline->clear();
}

void ProGaugeArea::_apply_theme(const theme::Theme& theme)
{
    const QColor accent = reskin::theme_accent(theme);
    setStyleSheet(theme.stylesheet(rgba(accent, 220), rgba(accent, 165)));
    if (_w._net_sparkline)
        _w._net_sparkline->set_line_colors(theme.net_in_color, theme.net_out_color);
    // Gauges: the theme's gradient, else each gauge's own stops.
    const gauge::Stops stops = reskin::dimm_gradient_stops(&theme);
    for (Gauge* g : {_w._g_gpu_u_pro.data(), _w._g_gpu_fan.data()}) {
        if (!g)
            continue;
        g->_gradient_stops = stops.empty() ? g->_build_stops() : stops;
        g->update();
    }
    _cpu_fan_gradient = stops;
    if (Gauge* g = _w._g_cpu_fan) {
        g->_gradient_stops =
            pro_gauge_area::cpu_fan_stops(*g, _cpu_fan_gradient, g->unit == QLatin1String("RPM"));
        g->update();
    }
    for (DimmHeatBar* bar : std::as_const(_w._ram_heat_bars))
        if (bar)
            bar->set_gradient_stops(stops);
    _refresh_dimm_temps();  // the temperature's colour
    update();
}

// --- the one-second refresh ---------------------------------------------------

void ProGaugeArea::set_clock(timebase::Clock clock)
{
    _clock = std::move(clock);
}

void ProGaugeArea::on_reading()
{
    // Without the next reading in time, the timer refreshes a little after
    // the second, and the following reading takes the step back.
    if (_hw_timer)
        _hw_timer->start(REFRESH_MS + READING_SLACK_MS);
    const double since = _refreshed_at ? (_clock() - *_refreshed_at) * 1000.0 : REFRESH_MS;
    if (since >= REFRESH_MS - READING_SLACK_MS) {
        _refresh_clocks();
    } else if (_before_first_reading && since >= FIRST_RATE_MIN_MS) {
        // The rates that need two samples (network, CPU power) have their
        // second with the first reading, so the start shows them with its
        // first values instead of a second later. The one-second rhythm
        // keeps to the refresh before.
        const std::optional<double> at = _refreshed_at;
        _refresh_clocks();
        _refreshed_at = at;
    }
    // Otherwise a poll faster than a second.
    _before_first_reading = false;
}

bool ProGaugeArea::start_values_in() const
{
    return !_ram_probe_running && (!_dimm_poller || !_dimm_poller->active() || _dimm_answered);
}

void ProGaugeArea::_refresh_clocks()
{
    using namespace pro_gauge_area;
    _refreshed_at = _clock();
    const ProReaders::Gpu& gpu = _gpu;
    _hw_cpu_mhz = finite_or_zero(call(_readers.cpu_freq_mhz, 0.0));
    _hw_gpu_mhz = finite_or_zero(call<double, const ProReaders::Gpu&>(_readers.gpu_clock_mhz, 0.0, gpu));
    const double usage = call<double, const ProReaders::Gpu&>(_readers.gpu_usage_percent, reading::UNAVAILABLE, gpu);
    _hw_gpu_usage = finite_or_zero(usage);

    // A value the machine does not give shows the gauge's unavailable face.
    if (_w._g_gpu_u_pro)
        _w._g_gpu_u_pro->show_reading(usage);
    if (_w._g_cpu_fan)
        show_cpu_fan(*_w._g_cpu_fan, call(_readers.cpu_fan, hwinfo::CpuFanSpeed{}), _cpu_fan_gradient);
    if (_w._g_gpu_fan)
        _w._g_gpu_fan->show_reading(
            call<double, const ProReaders::Gpu&>(_readers.gpu_fan_percent, reading::UNAVAILABLE, gpu));
    if (_before_first_reading)
        for (Gauge* g : {_w._g_gpu_u_pro.data(), _w._g_cpu_fan.data(), _w._g_gpu_fan.data()})
            if (g)
                g->settle();

    set_line(_w._cpu_mhz_lbl, clock_line(_hw_cpu_mhz, _cpu_max_mhz));
    set_line(_w._gpu_mhz_lbl, clock_line(_hw_gpu_mhz, _gpu_max_mhz));
    if (_w._gpu_watt_lbl)
        set_line(_w._gpu_watt_lbl, watt_line(call<double, const ProReaders::Gpu&>(_readers.gpu_power_w, 0.0, gpu)));

    if (_w._cpu_watt_lbl) {
        QString line;
        if (call(_readers.cpu_power_enabled, false) && _readers.cpu_power_read) {
            const cpu_power::Reading r = _readers.cpu_power_read(_cpu_rapl_state);
            _cpu_rapl_state = r.state;
            if (r.watts)
                line = watt_line(*r.watts);
        }
        set_line(_w._cpu_watt_lbl, line);
    }

    _refresh_network();
    _refresh_info();
}

void ProGaugeArea::_refresh_network()
{
    using namespace pro_gauge_area;
    if (!_w._net_sparkline || !_net_sampler)
        return;
    const QString iface = _config.get(QStringLiteral("net_iface")).to_text();
    const auto [rx, tx] = _net_sampler->sample(iface);
    // Rates the machine does not give (an interface that is not there, a
    // first reading without a second) are unavailable: empty lines and no
    // point in the graph, never 0.0 MB/s. An interface that is not there
    // has no graph either.
    if (reading::available(rx) && reading::available(tx))
        _w._net_sparkline->push(rx, tx);
    else if (_net_sampler->missing())
        _w._net_sparkline->clear();
    set_line(_w._net_rx_lbl, rx_line(rx));
    set_line(_w._net_tx_lbl, tx_line(tx));
    if (!iface.isEmpty())
        set_line(_w._net_iface_lbl, _net_sampler->missing() ? iface + QStringLiteral(" not found") : iface);
}

// --- the RAM panel ------------------------------------------------------------

void ProGaugeArea::_refresh_info()
{
    // Until the inventory reports, the header keeps what the window gave it.
    if (_w._ram_title_lbl && (!_hw_ram_modules.isEmpty() || !_hw_ram_summary.isEmpty()))
        set_line(_w._ram_title_lbl, pro_gauge_area::ram_header(_hw_ram_modules, _hw_ram_summary));
    for (int i = 0; i < _w._ram_mod_lbls.size() && i < ROWS; ++i) {
        if (QLabel* l = _w._ram_mod_lbls[i]) {
            const bool shown = i < _hw_ram_modules.size() && !_hw_ram_modules[i].isEmpty();
            if (l->isHidden() == shown)
                l->setVisible(shown);
        }
    }
    _refresh_dimm_temps();
}

std::vector<std::optional<double>> ProGaugeArea::_dimm_temps() const
{
    if (_dimm_read.empty() || _hw_ram_modules.isEmpty())
        return {};
    // Slots the inventory does not know count as unknown (-1): those rows
    // show no temperature.
    std::vector<int> module_slots(static_cast<size_t>(_hw_ram_modules.size()), -1);
    if (_hw_ram_slots.size() == module_slots.size())
        module_slots = _hw_ram_slots;
    std::vector<std::optional<double>> out = hwinfo::pair_with_modules(module_slots, _dimm_read);
    for (std::optional<double>& t : out)
        if (t && !std::isfinite(*t))
            t.reset();
    return out;
}

void ProGaugeArea::_refresh_dimm_temps()
{
    if (_w._ram_mod_lbls.isEmpty())
        return;
    // The hubs answer over SMBus, several bus transactions each: they are
    // asked, on the poller's thread, only while a module row is there to
    // show their temperature.
    const qsizetype shown = std::min<qsizetype>(ROWS, _hw_ram_modules.size());
    const bool rows_shown = std::any_of(_hw_ram_modules.cbegin(), _hw_ram_modules.cbegin() + shown,
                                        [](const QString& desc) { return !desc.isEmpty(); });
    if (_dimm_poller && _dimm_poller->active() != rows_shown) {
        _dimm_poller->set_active(rows_shown);
        if (!rows_shown)
            _dimm_read.clear();
    }
    const std::vector<std::optional<double>> temps = rows_shown ? _dimm_temps() : std::vector<std::optional<double>>();
    const QString configured_unit = _config.get(QStringLiteral("temp_unit")).to_text();
    const QString unit = configured_unit.isEmpty() ? QStringLiteral("C") : configured_unit;
    const theme::Theme& th = theme::get_theme(_config.get(QStringLiteral("theme")).to_text());
    const QString colour = th.section_color.value_or(QStringLiteral("#e8e8ef"));

    for (int i = 0; i < ROWS; ++i) {
        const QString desc = i < _hw_ram_modules.size() ? _hw_ram_modules[i] : QString();
        DimmHeatBar* bar = i < _w._ram_heat_bars.size() ? _w._ram_heat_bars[i].data() : nullptr;
        QLabel* label = i < _w._ram_mod_lbls.size() ? _w._ram_mod_lbls[i].data() : nullptr;
        if (desc.isEmpty()) {
            if (bar && !bar->isHidden())
                bar->hide();
            continue;
        }
        const std::optional<double> t = static_cast<size_t>(i) < temps.size() ? temps[i] : std::nullopt;
        if (label) {
            if (label->textFormat() != Qt::RichText)
                label->setTextFormat(Qt::RichText);
            set_line(label, pro_gauge_area::module_row(desc, t, unit, colour));
        }
        if (bar) {
            if (t) {
                bar->set_temp(*t);
                if (bar->isHidden())
                    bar->show();
            } else if (!bar->isHidden()) {
                bar->hide();
            }
        }
    }
}

void ProGaugeArea::_on_dimm_read(const std::vector<hwinfo::DimmTemperature>& temps)
{
    // A read that was under way when the rows went away shows nothing.
    if (!_dimm_poller || !_dimm_poller->active())
        return;
    _dimm_read = temps;
    _refresh_dimm_temps();
    if (!std::exchange(_dimm_answered, true))
        emit start_values_arrived();
}

// --- the memory inventory ------------------------------------------------------

void ProGaugeArea::start_ram_probe()
{
    if (!_hw_ram_summary.isEmpty() || _ram_probe_running)
        return;
    _ram_probe_running = true;
    // The first summary fills the inventory cache (and may ask for root);
    // the second reads the summary as the cache then stands.
    _jobs.run<RamInventory>(
        QStringLiteral("zandrel-ram-probe"),
        [summary = _readers.ram_summary, modules = _readers.ram_modules, module_slots = _readers.ram_slots] {
            RamInventory inv;
            if (summary)
                summary();
            inv.modules = modules ? modules() : QStringList();
            inv.module_slots = module_slots ? module_slots() : std::vector<int>();
            inv.summary = summary ? summary() : QString();
            return inv;
        },
        [this](RamInventory inv) { _on_ram(inv); });
}

void ProGaugeArea::_on_ram(const RamInventory& inventory)
{
    _hw_ram_summary = inventory.summary;
    _hw_ram_modules = inventory.modules;
    _hw_ram_slots = inventory.module_slots;
    _ram_probe_running = false;
    _refresh_info();
    emit start_values_arrived();
}

// --- painting -------------------------------------------------------------------

void ProGaugeArea::paintEvent(QPaintEvent*)
{
    QString bg = _config.get(QStringLiteral("bg_color")).to_text();
    if (bg.isEmpty())
        bg = QStringLiteral("#1a1a2e");
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromString(bg));
}

// ---------------------------------------------------------------------------

namespace pro_gauge_area {

QString ram_title(const QStringList& modules)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    long long total = 0;
    for (const QString& desc : modules) {
        const qsizetype gb = desc.indexOf(QLatin1String("GB"));
        const QString before = (gb < 0 ? desc : desc.left(gb)).trimmed();
        const QStringList pieces = before.split(ws, Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            continue;
        bool ok = false;
        const long long n = pieces.last().toLongLong(&ok);
        long long sum = 0;
        if (ok && !__builtin_add_overflow(total, n, &sum))
            total = sum;
    }
    if (total == 0)
        return {};
    return QStringLiteral("RAM  ") + numtext::integer(total) + QStringLiteral(" GB");
}

QString ram_header(const QStringList& modules, const QString& summary)
{
    const QString title = ram_title(modules);
    if (!title.isEmpty())
        return title;
    if (modules.isEmpty() && !summary.trimmed().isEmpty()) {
        // Without a module list the summary is the memory the kernel has
        // ("15 GB" on a 16 GB laptop: firmware and graphics keep the rest),
        // and the header says so.
        static const QRegularExpression bare_size(QStringLiteral("^\\d+ GB$"));
        const QString size = summary.trimmed();
        return QStringLiteral("RAM  ") + size + (bare_size.match(size).hasMatch() ? QStringLiteral(" usable") : QString());
    }
    return QStringLiteral("RAM");
}

gauge::Stops cpu_fan_stops(const Gauge& gauge, const gauge::Stops& gradient, bool in_rpm)
{
    gauge::Stops stops = gradient.empty() ? gauge._build_stops() : gradient;
    if (in_rpm && !stops.empty()) {
        constexpr double NORMAL = 0.25;
        return {{0.0, gauge::color_at(stops, NORMAL)}};
    }
    return stops;
}

void show_cpu_fan(Gauge& gauge, const hwinfo::CpuFanSpeed& fan, const gauge::Stops& gradient)
{
    const bool in_rpm = !reading::available(fan.percent) && reading::available(fan.rpm);
    const QString unit = in_rpm ? QStringLiteral("RPM") : QStringLiteral("%");
    double hi = 100.0;
    if (in_rpm) {
        constexpr double FLOOR_RPM = 3000.0;
        const double seen = gauge.unit == unit ? gauge.hi : FLOOR_RPM;
        hi = std::max({FLOOR_RPM, seen, std::ceil(fan.rpm / 1000.0) * 1000.0});
    }
    gauge::Stops stops = cpu_fan_stops(gauge, gradient, in_rpm);
    if (gauge.unit != unit || gauge.hi != hi || gauge._gradient_stops != stops) {
        gauge.unit = unit;
        gauge.hi = hi;
        gauge._gradient_stops = std::move(stops);
        gauge.update();
    }
    gauge.show_reading(in_rpm ? fan.rpm : fan.percent);
}

QString module_row(const QString& description, std::optional<double> temp_c, const QString& unit,
                   const QString& colour)
{
    // At most three pieces cut at single spaces; the third keeps the rest.
    QStringList pieces;
    qsizetype from = 0;
    for (int cut = 0; cut < 2; ++cut) {
        const qsizetype sp = description.indexOf(QLatin1Char(' '), from);
        if (sp < 0)
            break;
        pieces << description.mid(from, sp - from);
        from = sp + 1;
    }
    pieces << description.mid(from);

    QString row;
    if (pieces.size() >= 2) {
        row = QStringLiteral("<b>") + pieces[0].toHtmlEscaped() + QLatin1Char(' ') + pieces[1].toHtmlEscaped()
            + QStringLiteral("</b>");
        if (pieces.size() == 3)
            row += QLatin1Char(' ') + pieces[2].toHtmlEscaped();
    } else {
        row = QStringLiteral("<b>") + description.toHtmlEscaped() + QStringLiteral("</b>");
    }
    // The temperature is bold: the row shortens the maker and part number
    // around it and never the temperature itself.
    if (temp_c && std::isfinite(*temp_c)) {
        const double shown = unit == QLatin1String("F") ? *temp_c * 9.0 / 5.0 + 32.0 : *temp_c;
        row += QStringLiteral("  <b style='color:") + colour + QStringLiteral(";'>") + numtext::whole(shown)
            + QStringLiteral("°") + unit.toHtmlEscaped() + QStringLiteral("</b>");
    }
    return row;
}

QString clock_line(double cur_mhz, double max_mhz)
{
    if (!std::isfinite(cur_mhz) || cur_mhz == 0.0)
        return {};
    // A maximum the driver does not report (AMD and Intel cards: only NVML
    // gives one) is left out rather than shown as "/ 0 MHz".
    if (!std::isfinite(max_mhz) || max_mhz <= 0.0)
        return numtext::whole(cur_mhz) + QStringLiteral(" MHz");
    return numtext::whole(cur_mhz) + QStringLiteral(" / ") + numtext::whole(max_mhz) + QStringLiteral(" MHz");
}

QString watt_line(double watts)
{
    if (!std::isfinite(watts) || watts == 0.0)
        return {};
    return numtext::whole(watts) + QStringLiteral(" W");
}

QString rx_line(double mb_s)
{
    if (!reading::available(mb_s))
        return {};
    return QStringLiteral("↓ IN  ") + numtext::fixed_width(mb_s, 5, 1) + QStringLiteral(" MB/s");
}

QString tx_line(double mb_s)
{
    if (!reading::available(mb_s))
        return {};
    return QStringLiteral("↑ OUT ") + numtext::fixed_width(mb_s, 5, 1) + QStringLiteral(" MB/s");
}

}  // namespace pro_gauge_area
