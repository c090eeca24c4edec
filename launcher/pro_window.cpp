#include "launcher/pro_window.h"

#include "launcher/dashboard_grid.h"
#include "launcher/dashboard_sidebar.h"
#include "launcher/dimm_heat_bar.h"
#include "launcher/fps_strip.h"
#include "launcher/net_sparkline.h"
#include "launcher/packaged_paths.h"
#include "launcher/panel_labels.h"
#include "launcher/reskin.h"
#include "zandrel/cards.h"
#include "zandrel/config.h"
#include "zandrel/end_request.h"
#include "zandrel/focus_ring.h"
#include "zandrel/gauge.h"
#include "zandrel/numtext.h"
#include "zandrel/pro_front.h"
#include "zandrel/registry.h"
#include "zandrel/sensor.h"
#include "zandrel/settings.h"
#include "zandrel/tray.h"
#include "zandrel_pro/active_theme.h"
#include "zandrel_pro/theme.h"
#include "zandrel_pro/ui/alert_overlay.h"
#include "zandrel_pro/ui/fps_panel.h"
#include "zandrel_pro/ui/kept_file_notice.h"
#include "zandrel_pro/ui/throttle_panel.h"

#include <QAction>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// The band's clock line is written this long after the minute changed.
constexpr int MINUTE_MARGIN_MS = 20;
constexpr int RAM_ROWS = 4;
constexpr int QT_MAX_SIZE = 16777215;
// The gear and close buttons take the last 84 px of the top edge; the
// notice of files kept aside ends before them.
constexpr int NOTICE_RIGHT_INSET = 88;

// Colour texts of the three gauges the dashboard adds.
const QString GPU_USAGE_COLOUR = QStringLiteral("#a0ff60");
const QString CPU_FAN_COLOUR = QStringLiteral("#60c0ff");
const QString GPU_FAN_COLOUR = QStringLiteral("#ff9040");

QString config_text(const Config& config, const char* key)
{
    return config.get(QLatin1String(key)).to_text();
}

const theme::Theme& configured_theme(const Config& config)
{
    return theme::get_theme(config_text(config, "theme"));
}

// The band's top line in the default look.
const QString DEFAULT_BAND_LINE = QStringLiteral("rgba(124,110,245,120)");

void set_sheet(QWidget* w, const QString& sheet)
{
    if (w && w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

// "rgba(r,g,b,alpha)" of a colour.
QString rgba(const QColor& c, int alpha)
{
    return QStringLiteral("rgba(") + numtext::integer(c.red()) + QLatin1Char(',') + numtext::integer(c.green())
        + QLatin1Char(',') + numtext::integer(c.blue()) + QLatin1Char(',') + numtext::integer(alpha)
        + QLatin1Char(')');
}

// A label whose look comes from the area's role style sheet.
QLabel* role_label(const QString& text, const char* role, QWidget* parent, QLabel* made = nullptr)
{
    QLabel* l = made ? made : new QLabel(text, parent);
    l->setProperty("role", QString::fromLatin1(role));
    return l;
}

// Texts of unknown length (hardware names, module lines) ask for no width:
// they wrap in whatever width their cell has, taller where it is narrow.
void never_widens(QLabel* l)
{
    QSizePolicy p(QSizePolicy::Ignored, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    l->setSizePolicy(p);
}

// The widest texts the value lines are expected to show.
const QString WIDEST_WATTS = QStringLiteral("8888 W");
const QString WIDEST_CLOCK = QStringLiteral("8888 / 8888 MHz");
const QString WIDEST_IN = QStringLiteral("↓ IN  888.8 MB/s");
const QString WIDEST_OUT = QStringLiteral("↑ OUT 888.8 MB/s");

// The narrowest gap between cells.
constexpr int MIN_GAP = 8;
// The network graph's smallest height, where the theme asks for more.
constexpr int SPARKLINE_FLOOR = 16;

// A translucent panel with the dashboard's panel margins. The layout rule
// gives it its cell; what it holds tells the rule what it needs.
QWidget* make_panel(QWidget* area)
{
    auto* panel = new QWidget(area);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto* lay = new QVBoxLayout(panel);
    lay->setContentsMargins(16, 12, 8, 8);
    lay->setSpacing(3);
    return panel;
}

QVBoxLayout* panel_layout(QWidget* panel)
{
    return static_cast<QVBoxLayout*>(panel->layout());
}

// The gear and close buttons take the last 84 px of the window's top edge,
// down to 40 px; the grid's margins (right 12, top 8) and a panel's right
// margin (8) cover part of that.
constexpr int GRID_MARGIN_RIGHT = 12;
constexpr int GRID_MARGIN_TOP = 8;
const QSize CORNER(84 - GRID_MARGIN_RIGHT, 40 - GRID_MARGIN_TOP);
constexpr int CORNER_BUTTONS_CLEARANCE = 84 - GRID_MARGIN_RIGHT - 8;

// A section header (accent pipe and title) added to the panel; returns the
// title label. The layout keeps the first line of the panel it puts under
// the window's buttons clear of them.
QLabel* add_header(QWidget* panel, const QString& title)
{
    auto* row = new QWidget(panel);
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    QLabel* pipe = role_label(QString(), "pipe", row);
    pipe->setFixedSize(4, 26);
    auto* section = new SectionTitle(title, row);
    QLabel* label = role_label(QString(), "section", row, section);
    lay->addWidget(pipe, 0, Qt::AlignTop);  // beside the first line of a two-line title
    lay->addWidget(label, 1);
    panel_layout(panel)->addWidget(row);
    return label;
}

struct IdentPanel {
    QWidget* panel = nullptr;
    QLabel* watt = nullptr;
    QLabel* clock = nullptr;
};

// CPU or GPU: header, model name, power line, clock line.
IdentPanel make_ident_panel(QWidget* area, const QString& title, const QString& model)
{
    IdentPanel p;
    p.panel = make_panel(area);
    add_header(p.panel, title);
    // A hardware name, shown as it is: on as many lines as its cell holds,
    // the last shortened where it does not fit.
    QLabel* name = role_label(QString(), "model", p.panel, new ElidingLabel(p.panel));
    name->setTextFormat(Qt::PlainText);
    name->setText(pro_window::short_model(model));
    never_widens(name);
    name->setWordWrap(true);
    p.watt = role_label(QString(), "sub", p.panel, new ValueLabel(WIDEST_WATTS, p.panel));
    p.clock = role_label(QString(), "sub", p.panel, new ValueLabel(WIDEST_CLOCK, p.panel));
    QVBoxLayout* lay = panel_layout(p.panel);
    lay->addWidget(name);
    lay->addWidget(p.watt);
    lay->addWidget(p.clock);
    lay->addStretch();
    return p;
}

// A gauge in a cell of its own, as large as its cell from the floor up.
QWidget* wrap(Gauge* gauge, QWidget* area, int gauge_min)
{
    auto* cell = new QWidget(area);
    cell->setAttribute(Qt::WA_TranslucentBackground);
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* lay = new QVBoxLayout(cell);
    lay->setContentsMargins(0, 0, 0, 0);
    gauge->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    gauge->setMinimumSize(gauge_min, gauge_min);
    gauge->setMaximumSize(QT_MAX_SIZE, QT_MAX_SIZE);
    lay->addWidget(gauge);
    return cell;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace pro_window {

Config& prepare_start_theme(Config& config)
{
    // Settings from before the default-theme choice keep their active theme.
    if (!config.get(QStringLiteral("default_theme_migrated")).to_bool()) {
        config.set(QStringLiteral("default_theme"), config.get(QStringLiteral("theme")));
        config.set(QStringLiteral("default_theme_migrated"), true);
    }
    const QString start = config_text(config, "default_theme");
    if (!start.isEmpty() && start != config_text(config, "theme")) {
        config.set(QStringLiteral("theme"), start);
        for (const auto& [key, colour] : theme::get_theme(start).palette())
            config.set(key, colour);
    }
    return config;
}

int strip_height(int window_height)
{
    return window_height < 600 ? 44 : 60;
}

double refresh_hz(std::optional<double> screen_rate)
{
    if (!screen_rate || !std::isfinite(*screen_rate) || *screen_rate < 24.0)
        return 60.0;
    return *screen_rate;
}

int cycle_index(int current, int direction, int count)
{
    if (count <= 0)
        return 0;
    return ((current + direction) % count + count) % count;
}

void add_before_quit(QMenu* menu, QAction* quit, QAction* action)
{
    if (!menu || !action)
        return;
    if (quit && menu->actions().contains(quit)) {
        menu->insertSeparator(quit);
        menu->insertAction(quit, action);
    } else {
        menu->addSeparator();
        menu->addAction(action);
    }
}

QString ambient_line(const std::tm& local, const QString& theme_name)
{
    // strftime after the application set the process locale: the names
    // follow the user's language.
    char time_buf[32] = {};
    char date_buf[128] = {};
    std::strftime(time_buf, sizeof time_buf, "%H:%M", &local);
    std::strftime(date_buf, sizeof date_buf, "%a %d %b %Y", &local);
    QString line = QString::fromLocal8Bit(time_buf) + QStringLiteral("  |  ") + QString::fromLocal8Bit(date_buf);
    if (!theme_name.isEmpty())
        line += QStringLiteral("  |  <span style='font-weight:300;'>") + theme::theme_label(theme_name).toHtmlEscaped()
            + QStringLiteral("</span>");
    return line;
}

int ms_to_next_minute(qint64 epoch_ms)
{
    constexpr qint64 MINUTE_MS = 60000;
    const qint64 into = ((epoch_ms % MINUTE_MS) + MINUTE_MS) % MINUTE_MS;
    return static_cast<int>(MINUTE_MS - into);
}

QString short_model(const QString& name)
{
    static const QRegularExpression gen(QStringLiteral("^\\d+th Gen\\s+"));
    QString s = name;
    s.remove(gen);
    return s.trimmed();
}

}  // namespace pro_window

// ---------------------------------------------------------------------------

ProWindow::ProWindow(Config& config, const QIcon& icon, ProReaders readers)
    : Zandrel(pro_window::prepare_start_theme(config), icon), _readers(std::move(readers))
{
}

// The services go first (joining their jobs), while the sidebar they talk
// to is still there.
ProWindow::~ProWindow() = default;

void ProWindow::init()
{
    // The core window: gauges, sensor thread, sidebar, buttons, tray. An
    // end asked for meanwhile (SIGTERM, SIGINT) stops the build here or at
    // one of the later looks; start-up then ends the window as far as it
    // got, as it ends a running one.
    Zandrel::init();
    if (end_request::asked())
        return;

    const theme::Theme& fixed = theme::DEFAULT_THEME();  // sizes and the first label style

    // The new gauge area and the three gauges it feeds.
    auto* area = registry::build<ProGaugeArea>(_config, nullptr, _readers);
    ProGaugeArea::Widgets w;
    w._g_gpu_u_pro = new Gauge(QStringLiteral("GPU USAGE"), QStringLiteral("%"), 0, 100, GPU_USAGE_COLOUR, _config);
    w._g_cpu_fan = new Gauge(QStringLiteral("CPU FAN"), QStringLiteral("%"), 0, 100, CPU_FAN_COLOUR, _config);
    w._g_gpu_fan = new Gauge(QStringLiteral("GPU FAN"), QStringLiteral("%"), 0, 100, GPU_FAN_COLOUR, _config);

    // Label style until the theme is applied: ink that reads on the
    // configured background.
    const QColor ink = cards::contrast_color(config_text(_config, "bg_color"));
    area->setStyleSheet(fixed.stylesheet(rgba(ink, 220), rgba(ink, 165)));

    _build_panels(area, w);
    area->set_widgets(std::move(w));

    // Network interface: the configured one, else the busiest, remembered.
    area->_apply_interface();

    _build_grid(area);
    _swap_area(area);
    if (end_request::asked())
        return;

    // Status band, laid out by the window.
    _fps_strip = new FpsStrip(this, packaged::logo_path());
    _fps_strip->set_max_fps(_screen_refresh_hz());
    _apply_strip_layout();

    // Alert pop-ups go where they hide none of the dashboard's values.
    alert_overlay::set_obstacles([self = QPointer<ProWindow>(this)](QScreen* screen) {
        return self ? self->_value_rects(screen) : alert_overlay::Obstacles{};
    });

    // The clock line changes with the minute: the tick is set for it.
    _idle_timer = new QTimer(this);
    _idle_timer->setSingleShot(true);
    _idle_timer->setTimerType(Qt::PreciseTimer);
    connect(_idle_timer, &QTimer::timeout, this, &ProWindow::_tick_idle);
    _tick_idle();
    if (end_request::asked())
        return;

    // From here the window follows the settings it shows; the configured
    // theme goes to every part of the dashboard and to the sidebar.
    ActiveTheme& active = ActiveTheme::of(_config);
    connect(&active, &ActiveTheme::changed, this, &ProWindow::_apply_theme);
    connect(&_config, &Config::changed, this, &ProWindow::_on_setting_changed);
    active.apply(active.current());
    if (end_request::asked())
        return;

    _services = std::make_unique<ProWindowServices>(this, _config, _dashboard_sidebar(), _tray.get());
    _wire_fps_worker();
    _start_pro_hwinfo();
    _services->_start_update_check();
    _setup_screen_shortcuts();
    _services->_start_services();

    const QString unit = config_text(_config, "temp_unit");
    _apply_temp_unit(unit.isEmpty() ? QStringLiteral("C") : unit);

    // The files of the user's that this start could not read and kept
    // aside, named over the dashboard; the gear and close buttons stay free.
    new KeptFileNotice(this, NOTICE_RIGHT_INSET);
}

void ProWindow::_build_panels(ProGaugeArea* area, ProGaugeArea::Widgets& w)
{
    const theme::Theme& fixed = theme::DEFAULT_THEME();

    const IdentPanel cpu = make_ident_panel(area, QStringLiteral("CPU"), area->cpu_name());
    _cpu_panel = cpu.panel;
    w._cpu_watt_lbl = cpu.watt;
    w._cpu_mhz_lbl = cpu.clock;

    const IdentPanel gpu = make_ident_panel(area, QStringLiteral("GPU"), area->gpu_name());
    _gpu_panel = gpu.panel;
    w._gpu_watt_lbl = gpu.watt;
    w._gpu_mhz_lbl = gpu.clock;

    // RAM: title, then a row label and a heat bar per module.
    _ram_panel = make_panel(area);
    w._ram_title_lbl = add_header(_ram_panel, QStringLiteral("RAM"));
    QVBoxLayout* ram = panel_layout(_ram_panel);
    ram->addStretch(1);
    const gauge::Stops stops = reskin::dimm_gradient_stops(&configured_theme(_config));
    for (int i = 0; i < RAM_ROWS; ++i) {
        // One line a module: size, type and temperature whole, the maker
        // and part number shortened where the panel is narrow.
        QLabel* row = role_label(QString(), "sub", _ram_panel, new CompactRow(_ram_panel));
        row->setTextFormat(Qt::RichText);
        row->hide();
        auto* bar = new DimmHeatBar(_ram_panel);
        bar->set_gradient_stops(stops);
        bar->hide();
        ram->addWidget(row);
        ram->addWidget(bar);
        w._ram_mod_lbls.append(row);
        w._ram_heat_bars.append(bar);
    }
    ram->addStretch(1);

    // NETWORK: interface, graph, the two rates.
    _net_panel = make_panel(area);
    add_header(_net_panel, QStringLiteral("NETWORK"));
    QVBoxLayout* net = panel_layout(_net_panel);
    QLabel* iface = role_label(QString(), "sub", _net_panel, new ElidingLabel(_net_panel));
    iface->setTextFormat(Qt::PlainText);
    net->addWidget(iface);
    net->addStretch(1);
    auto* spark = new NetSparkline(_net_panel);
    spark->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // On a small panel the graph gives way before the rates do.
    spark->setMinimumHeight(std::min(fixed.sparkline_min, SPARKLINE_FLOOR));
    spark->setMaximumHeight(fixed.sparkline_max);
    net->addWidget(spark, 6);
    QLabel* rx = role_label(pro_gauge_area::rx_line(0.0), "netin", _net_panel, new ValueLabel(WIDEST_IN, _net_panel));
    QLabel* tx = role_label(pro_gauge_area::tx_line(0.0), "netout", _net_panel, new ValueLabel(WIDEST_OUT, _net_panel));
    rx->setText(pro_gauge_area::rx_line(0.0));
    tx->setText(pro_gauge_area::tx_line(0.0));
    net->addWidget(rx);
    net->addWidget(tx);
    net->addStretch(1);
    w._net_iface_lbl = iface;
    w._net_sparkline = spark;
    w._net_rx_lbl = rx;
    w._net_tx_lbl = tx;
}

void ProWindow::_build_grid(ProGaugeArea* area)
{
    using dashboard_layout::Item;
    const theme::Theme& fixed = theme::DEFAULT_THEME();
    _grid = new DashboardGrid(area);
    const ProGaugeArea::Widgets& w = area->widgets();
    // Gauges on a panel too small for the design size go down to the side
    // at which every title still fits inside its gauge's track, no smaller.
    int floor = 0;
    const std::initializer_list<const Gauge*> gauges = {g_cpu_t, g_cpu_u, w._g_cpu_fan, g_gpu_t,
                                                        w._g_gpu_u_pro, w._g_gpu_fan, g_vram, g_mem};
    for (const Gauge* g : gauges)
        floor = std::max(floor, Gauge::smallest_legible_side(g->title));
    floor = std::min(floor, fixed.gauge_min);
    _grid->setContentsMargins(8, GRID_MARGIN_TOP, GRID_MARGIN_RIGHT, 8);
    _grid->set_sizes(fixed.gauge_min, floor, fixed.gauge_gap, MIN_GAP);
    _grid->set_corner(CORNER, CORNER_BUTTONS_CLEARANCE);

    _grid->set_widget(Item::CpuPanel, _cpu_panel);
    _grid->set_widget(Item::GpuPanel, _gpu_panel);
    _grid->set_widget(Item::NetPanel, _net_panel);
    _grid->set_widget(Item::RamPanel, _ram_panel);
    _grid->set_widget(Item::CpuTemp, wrap(g_cpu_t, area, floor));
    _grid->set_widget(Item::CpuUsage, wrap(g_cpu_u, area, floor));
    _grid->set_widget(Item::CpuFan, wrap(w._g_cpu_fan, area, floor));
    _grid->set_widget(Item::GpuTemp, wrap(g_gpu_t, area, floor));
    _grid->set_widget(Item::GpuUsage, wrap(w._g_gpu_u_pro, area, floor));
    _grid->set_widget(Item::GpuFan, wrap(w._g_gpu_fan, area, floor));
    _grid->set_widget(Item::Vram, wrap(g_vram, area, floor));
    _grid->set_widget(Item::RamUsage, wrap(g_mem, area, floor));

    // The core's sixth gauge is not on the dashboard; the core's reading
    // handler keeps feeding it.
    if (g_fan) {
        g_fan->setParent(area);
        g_fan->hide();
    }
}

void ProWindow::_swap_area(ProGaugeArea* area)
{
    if (GaugeArea* old = _gauge_area) {
        _outer->removeWidget(old);
        old->hide();
        old->deleteLater();  // empty by now: every gauge moved to the new grid
    }
    _outer->insertWidget(0, area, 1);
    _gauge_area = area;
    _pro_area = area;
    // Every gauge and line gets its first value before the window first
    // paints, not a second later.
    area->_refresh_clocks();
}

// --- temperature unit ---------------------------------------------------------

void ProWindow::_apply_temp_unit(const QString& unit)
{
    const bool celsius = unit == QLatin1String("C");
    for (Gauge* g : {g_cpu_t, g_gpu_t}) {
        if (!g)
            continue;
        if (celsius)
            g->set_input_conversion({});
        else
            g->set_input_conversion([](double c) { return c * 9.0 / 5.0 + 32.0; });
        g->unit = celsius ? QStringLiteral("°C") : QStringLiteral("°F");
        g->lo = celsius ? 0.0 : 32.0;
        g->hi = celsius ? 100.0 : 212.0;
        g->warn = celsius ? gauge::TEMP_WARM : 140.0;
        g->crit = celsius ? gauge::TEMP_HOT : 176.0;
        g->blink_above = celsius ? gauge::TEMP_CRIT : 194.0;
        g->_gradient_stops = g->_build_stops();
        g->update();
    }
    const theme::Theme& th = configured_theme(_config);
    if (th.gauge_gradient) {
        const gauge::Stops stops = reskin::dimm_gradient_stops(&th);
        for (Gauge* g : {g_cpu_t, g_gpu_t}) {
            if (g) {
                g->_gradient_stops = stops;
                g->update();
            }
        }
    }
    // The heat bars keep their °C scale; the gauge area writes its module
    // rows in the new unit itself.
}

// --- the settings the window shows ------------------------------------------------

void ProWindow::_on_setting_changed(const QString& key)
{
    if (key == QLatin1String("temp_unit")) {
        const QString unit = config_text(_config, "temp_unit");
        _apply_temp_unit(unit.isEmpty() ? QStringLiteral("C") : unit);
    }
}

void ProWindow::_apply_theme(const theme::Theme& theme)
{
    const QColor accent = reskin::theme_accent(theme);

    // Gauges: the theme's gradient, else each gauge's own stops. The gauge
    // area does its own three.
    const gauge::Stops stops = reskin::dimm_gradient_stops(&theme);
    for (Gauge* g : {g_cpu_t, g_cpu_u, g_mem, g_gpu_t, g_vram, g_fan}) {
        if (!g)
            continue;
        g->_gradient_stops = stops.empty() ? g->_build_stops() : stops;
        g->update();
    }
    gauge::VALUE_INK = theme.value_ink;

    if (_fps_strip) {
        const bool is_default = theme.name == theme::DEFAULT_THEME_NAME;
        _fps_strip->set_theme_colors(theme.status_bar_bg, theme.status_bar_text,
                                     is_default ? DEFAULT_BAND_LINE : reskin::hex(accent));
    }

    // Gear and close buttons: dark fills on a light theme.
    const bool light = reskin::parse_color(theme.bg_color).lightnessF() > 0.6;
    const QString fill = light ? QStringLiteral("rgba(0,0,0,12)") : QStringLiteral("rgba(255,255,255,20)");
    const QString hover = light ? QStringLiteral("rgba(0,0,0,30)") : QStringLiteral("rgba(255,255,255,45)");
    const QString style = QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px;"
                                         " color: %2; font-size: 16px; }"
                                         " QToolButton:hover { background: %3; color: %4; }")
                              .arg(fill, rgba(accent, 175), hover, rgba(accent, 255));
    set_sheet(_gear_btn, style);
    set_sheet(_close_btn, style);
    // The keyboard focus, in the accent of the panel's look.
    focus_ring::install(this, reskin::accent_color(&theme));

    // The clock line's theme label and colour.
    _tick_idle();

    if (_gauge_area)
        _gauge_area->update();
    update();
}

// --- status band ----------------------------------------------------------------

QScreen* ProWindow::_current_screen() const
{
    return windowHandle() ? windowHandle()->screen() : screen();
}

double ProWindow::_screen_refresh_hz() const
{
    QScreen* s = _current_screen();
    return pro_window::refresh_hz(s ? std::optional<double>(s->refreshRate()) : std::nullopt);
}

int ProWindow::_strip_height() const
{
    return pro_window::strip_height(height());
}

void ProWindow::_apply_strip_layout()
{
    if (!_fps_strip)
        return;
    const int h = _strip_height();
    _fps_strip->set_band_height(h);
    _fps_strip->reposition();
    _fps_strip->show();
    _fps_strip->raise();
    // An open settings panel stays above the band (a resize comes with
    // every move to another screen).
    if (_sidebar_open)
        _restack_overlay();
    if (_grid) {
        // Above the compact band of a low panel the narrowest gap, so three
        // rows of gauges fit.
        const int gap = h < pro_window::strip_height(INT_MAX) ? MIN_GAP : 16;
        QMargins m = _grid->contentsMargins();
        if (m.bottom() != gap + h) {
            m.setBottom(gap + h);
            _grid->setContentsMargins(m);
        }
    }
}

alert_overlay::Obstacles ProWindow::_value_rects(const QScreen* on) const
{
    alert_overlay::Obstacles out;
    if (!isVisible() || screen() != on)
        return out;
    // What shows something: a gauge's face (the square in its middle), a
    // text, a graph or a bar; not the empty room of the cells around them.
    // Names may give way to a compact pop-up where nothing else is free;
    // values (and the window's own buttons) never do.
    const QWidget* iface = _pro_area ? _pro_area->widgets()._net_iface_lbl.data() : nullptr;
    // The RAM heading names the installed size ("RAM  64 GB"): a value.
    const auto* ram_title = _pro_area ? _pro_area->widgets()._ram_title_lbl.data() : nullptr;
    const auto is_name = [iface, ram_title](const QWidget* w) {
        if (w == ram_title)
            return ram_title->text() == QLatin1String("RAM");
        const QString role = w->property("role").toString();
        return w == iface || role == QLatin1String("section") || role == QLatin1String("pipe")
            || role == QLatin1String("model") || qobject_cast<const NetSparkline*>(w);
    };
    const std::initializer_list<const QWidget*> parts = {_pro_area.data(), _fps_strip.data()};
    for (const QWidget* part : parts) {
        if (!part || !part->isVisible())
            continue;
        for (const QWidget* w : part->findChildren<QWidget*>()) {
            const bool holds_others = !w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty();
            if (!w->isVisible() || (holds_others && !qobject_cast<const Gauge*>(w)))
                continue;
            const auto* label = qobject_cast<const QLabel*>(w);
            if (label && label->text().isEmpty() && label->pixmap().isNull())
                continue;
            QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
            if (qobject_cast<const Gauge*>(w)) {
                const int side = std::min(r.width(), r.height());
                r = QRect(r.center() - QPoint(side / 2, side / 2), QSize(side, side));
            }
            // The status band as a whole is a name: a pop-up may lie over it.
            if (part == _fps_strip.data() || is_name(w))
                out.names << r;
            else
                out.values << r;
        }
    }
    // The gear and close buttons stay within reach.
    for (const QWidget* b : {static_cast<const QWidget*>(_gear_btn), static_cast<const QWidget*>(_close_btn)})
        if (b && b->isVisible())
            out.values << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
    return out;
}

void ProWindow::_tick_idle()
{
    if (_fps_strip)
        _fps_strip->update_ambient(_ambient_line(), configured_theme(_config).status_bar_text);
    if (_idle_timer)
        _idle_timer->start(pro_window::ms_to_next_minute(QDateTime::currentMSecsSinceEpoch()) + MINUTE_MARGIN_MS);
}

QString ProWindow::_ambient_line() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return pro_window::ambient_line(local, config_text(_config, "theme"));
}

// --- screen cycling ---------------------------------------------------------------

void ProWindow::_setup_screen_shortcuts()
{
    _pro_sc_right = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Meta+Right")), this);
    _pro_sc_right->setContext(Qt::ApplicationShortcut);
    connect(_pro_sc_right, &QShortcut::activated, this, [this] { _cycle_to_screen(+1); });
    _pro_sc_left = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Meta+Left")), this);
    _pro_sc_left->setContext(Qt::ApplicationShortcut);
    connect(_pro_sc_left, &QShortcut::activated, this, [this] { _cycle_to_screen(-1); });

    if (_tray && _tray->tray && _tray->menu()) {
        auto* action = new QAction(pro_window::TRAY_ACTION_TEXT, _tray->menu());
        connect(action, &QAction::triggered, this, [this] { _cycle_to_screen(+1); });
        pro_window::add_before_quit(_tray->menu(), _tray->quit_action(), action);
        _screen_action = action;
    }
    if (_fps_strip)
        _fps_strip->setToolTip(pro_window::BAND_TOOL_TIP);
}

void ProWindow::_cycle_to_screen(int direction)
{
    const QList<QScreen*> list = QGuiApplication::screens();
    if (list.size() < 2)
        return;
    QScreen* current = windowHandle() ? windowHandle()->screen() : list.first();
    const int idx = std::max<int>(0, static_cast<int>(list.indexOf(current)));
    // For this session only: the next settle or start goes back to the
    // configured screen.
    _move_to_screen(pro_window::cycle_index(idx, direction, static_cast<int>(list.size())));
}

void ProWindow::_start_pro_hwinfo()
{
    if (!_pro_area)
        return;
    connect(_pro_area, &ProGaugeArea::start_values_arrived, this, &ProWindow::_start_values_arrived);
    _pro_area->start_ram_probe();
}

bool ProWindow::_start_values_in() const
{
    return Zandrel::_start_values_in() && (!_pro_area || _pro_area->start_values_in());
}

// --- settings, resizing, screens ------------------------------------------------

DashboardSidebar* ProWindow::_dashboard_sidebar() const
{
    return dynamic_cast<DashboardSidebar*>(_sidebar);
}

void ProWindow::_open_settings()
{
    if (!_sidebar || !_anim)
        return;
    if (!_sidebar->is_built()) {
        _sidebar->ensure_built();
        // A Throttle tab built now shows the last reading's state at once.
        DashboardSidebar* sb = _dashboard_sidebar();
        if (ThrottlePanel* panel = sb ? sb->throttle_panel() : nullptr)
            if (const auto& state = _pipeline.last_throttle_state())
                panel->update_state(*state);
    }
    const int sw = _sidebar_width();
    _sidebar_open = true;
    _sidebar->show();
    if (DashboardSidebar* sb = _dashboard_sidebar())
        sb->_apply_panel_theme();
    _restack_overlay();
    _anim->stop();
    _anim->setStartValue(_sidebar->geometry());
    _anim->setEndValue(QRect(width() - sw, 0, sw, height()));
    _anim->start();
    _sidebar->take_focus();
}

void ProWindow::resizeEvent(QResizeEvent* event)
{
    // The core sets the buttons and the sidebar's open or parked geometry.
    Zandrel::resizeEvent(event);
    if (_sidebar_open)
        if (DashboardSidebar* sb = _dashboard_sidebar())
            sb->_reposition_panel_divider();
    _apply_strip_layout();
}

void ProWindow::showEvent(QShowEvent* event)
{
    Zandrel::showEvent(event);
    if (!_screen_signal_wired)
        _wire_screen_signal();
}

void ProWindow::_wire_screen_signal()
{
    if (_screen_signal_wired)
        return;
    QWindow* native = windowHandle();
    if (!native) {
        QTimer::singleShot(50, this, [this] { _wire_screen_signal(); });
        return;
    }
    connect(native, &QWindow::screenChanged, this, &ProWindow::_on_screen_changed);
    _screen_signal_wired = true;
}

void ProWindow::_on_screen_changed(QScreen*)
{
    _apply_strip_layout();
    if (_fps_strip)
        _fps_strip->set_max_fps(_screen_refresh_hz());
}

// --- readings and frame rates -----------------------------------------------------

void ProWindow::_on_reading(const SensorReading& r)
{
    Zandrel::_on_reading(r);
    // The gauge area refreshes with the reading: its gauges glide in the
    // same frames as the core's.
    if (_pro_area)
        _pro_area->on_reading();
    // The clock line too, in the same pass: after a suspend the minute's
    // timer would come late.
    _tick_idle();
    DashboardSidebar* sb = _dashboard_sidebar();
    _pipeline._on_reading(r, _current_screen(), sb ? sb->throttle_panel() : nullptr);
}

void ProWindow::_wire_fps_worker()
{
    FpsWorkerBase* worker = _sidebar ? _sidebar->fps_worker() : nullptr;
    if (!worker)
        return;
    connect(worker, &FpsWorkerBase::fps_updated, this, &ProWindow::_on_fps_updated, Qt::QueuedConnection);
    connect(worker, &FpsWorkerBase::connection_lost, this, &ProWindow::_on_fps_lost, Qt::QueuedConnection);
}

void ProWindow::_on_fps_updated(double cur, double avg, double low)
{
    if (auto* panel = qobject_cast<FpsPanel*>(_sidebar ? _sidebar->fps_panel() : nullptr))
        panel->note_fps_received();
    if (!_fps_strip)
        return;
    // Read at every sample: a move to a screen with another rate shows at once.
    _fps_strip->set_max_fps(_screen_refresh_hz());
    _fps_strip->update_fps(cur, avg, low);
}

void ProWindow::_on_fps_lost()
{
    if (_fps_strip)
        _fps_strip->show_idle();
}
