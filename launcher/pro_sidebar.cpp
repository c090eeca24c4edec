#include "launcher/pro_sidebar.h"

#include "launcher/hooks.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_window.h"
#include "launcher/reskin.h"
#include "zandrel/config.h"
#include "zandrel/numtext.h"
#include "zandrel_pro/autostart.h"
#include "zandrel_pro/cpu_power.h"
#include "zandrel_pro/session.h"
#include "zandrel_pro/theme.h"
#include "zandrel_pro/ui/benchmark_panel.h"
#include "zandrel_pro/ui/burnin_settings.h"
#include "zandrel_pro/ui/crash_panel.h"
#include "zandrel_pro/ui/fps_panel.h"
#include "zandrel_pro/ui/help_panel.h"
#include "zandrel_pro/ui/link_utils.h"
#include "zandrel_pro/ui/throttle_panel.h"
#include "zandrel_pro/version.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

namespace {

// Check boxes anywhere in the sidebar (the panels' too): the panel's
// "QWidget { background: … }" rule leaves Qt's own indicator without a
// visible box, so the box is drawn here, filled when checked.
const char* const CHECK_INDICATOR_STYLE =
    " QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #443e70; border-radius: 3px;"
    " background: #252040; }"
    " QCheckBox::indicator:hover { border-color: #7c6ef5; }"
    " QCheckBox::indicator:checked { background: #7c6ef5; border-color: #7c6ef5; }"
    " QCheckBox::indicator:disabled { background: #1a1630; border-color: #332e55; }";

// The arrows that scroll the Pro tabs when the sidebar is too narrow for
// all ten: in the tabs' own colours, not the platform's raised buttons.
const char* const TAB_SCROLLER_STYLE =
    " QTabBar QToolButton { background: #1a1630; border: none; border-bottom: 3px solid transparent; }"
    " QTabBar QToolButton:hover { background: #252040; }";

// The Pro tabs until the first theme is applied.
const char* const DEFAULT_TABS_STYLE =
    "QTabWidget::pane { border: none; }"
    " QTabBar::tab { background: #1a1630; color: #999; font-size: 13px; font-weight: bold; padding: 9px 13px;"
    " border-bottom: 3px solid transparent; }"
    " QTabBar::tab:selected { color: #fff; border-bottom: 3px solid #7c6ef5; }"
    " QTabBar::tab:hover { color: #ccc; }";

const char* const SECTION_HEADER_STYLE =
    "color: #7c6ef5; font-size: 10px; font-weight: bold; letter-spacing: 2px; margin-top: 10px;"
    " background: transparent;";
const char* const ROW_LABEL_STYLE = "color: #ddd; font-size: 12px;";
const char* const FAN_LABEL_STYLE = "color: #aaa; font-size: 12px;";
const char* const CHECK_STYLE = "QCheckBox { color: #ddd; font-size: 12px; } QCheckBox:disabled { color: #666; }";
const char* const CAPTION_STYLE = "color: #666; font-size: 11px; font-style: italic;";
const char* const SMALL_BTN_STYLE =
    "QPushButton { background: #2d2850; border: 1px solid #443e70; border-radius: 4px; padding: 4px 8px;"
    " color: #aaa; font-size: 11px; }"
    " QPushButton:hover { background: #3d3870; color: #fff; }";
const char* const COMBO_STYLE =
    "QComboBox { background: #1e1b3a; color: #ddd; font-size: 12px; border: 1px solid #444; border-radius: 4px;"
    " padding: 2px 6px; }"
    " QComboBox QAbstractItemView { background: #1e1b3a; color: #ddd; }";

const QString RAPL_CAPTION = QStringLiteral(
    "One-time setup: asks for your password to allow reading the CPU power sensor. Re-exposes the RAPL "
    "side-channel (PLATYPUS): enable only if you accept that.");
const QString FAN_CAPTION = QStringLiteral(
    "One-time setup: asks for your password to load the fan sensor kernel module (nct6775 / it87). Persists "
    "across reboots.");
const QString NO_FANS_ITEM = QStringLiteral("No fan sensors detected: toggle off/on to retry");

constexpr int FAN_RELOAD_POLL_MS = 500;

bool ask(const std::function<bool()>& f)
{
    return f && f();
}

void set_checked_quietly(QCheckBox* box, bool on)
{
    const QSignalBlocker block(box);
    box->setChecked(on);
}

QString fan_item_text(const fan_sensor::FanReading& fan)
{
    return fan.label + QStringLiteral("  (") + numtext::integer(fan.rpm) + QStringLiteral(" RPM)  [") + fan.chip
        + QLatin1Char(']');
}

}  // namespace

namespace pro_sidebar {

Services Services::system()
{
    Services s;
    s.detect_gpus = [] { return first_run::detect_gpus(); };
    s.apply_gpu = [](Config& c, const GpuCandidate& g) { first_run::apply_gpu(c, g); };
    s.cpu_power = {[] { return cpu_power::is_supported(); }, [] { return cpu_power::is_enabled(); },
                   [] { return cpu_power::enable(); }, [] { return cpu_power::disable(); }};
    s.fan_sensor = {[] { return fan_sensor::is_supported(); }, [] { return fan_sensor::is_enabled(); },
                    [] { return fan_sensor::enable(); }, [] { return fan_sensor::disable(); }};
    s.fan_reload = [] { return fan_sensor::try_reload_if_needed(); };
    s.list_fans = [] { return fan_sensor::list_fans(); };
    s.cpu_fan = [] { return fan_sensor::get_cpu_fan_sensor(); };
    s.set_cpu_fan = [](const QString& chip, const QString& label) { fan_sensor::set_cpu_fan_sensor(chip, label); };
    s.list_interfaces = [] { return net_io::list_interfaces(); };
    s.make_sampler = [] { return std::make_unique<net_io::NetSampler>(); };
    s.autostart = {[] { return autostart::is_supported(); }, [] { return autostart::is_enabled(); },
                   [](bool on) { return autostart::set_enabled(on); }};
    s.check_for_update = [] {
        return updater::check_for_update(QString::fromLatin1(version::PRO_VERSION), version::APP_MAJOR_VERSION, true);
    };
    s.read_cached_check = [] {
        return updater::read_cached_check(QString::fromLatin1(version::PRO_VERSION), version::APP_MAJOR_VERSION);
    };
    s.open_url = [](QWidget* parent, const QString& url) { return link_utils::open_url(parent, url); };
    return s;
}

}  // namespace pro_sidebar

// ---------------------------------------------------------------------------

ProSidebar::ProSidebar(Config& config, SensorWorker* worker, QWidget* parent, ProFront* pro,
                       pro_sidebar::Services services)
    : SettingsSidebar(config, worker, parent, pro), _services(std::move(services))
{
}

// A fan reload or update check still running holds only copies and a
// shared flag or a guarded pointer: nothing waits here.
ProSidebar::~ProSidebar() = default;

ProWindow* ProSidebar::_pro_window() const
{
    return qobject_cast<ProWindow*>(window());
}

QLabel* ProSidebar::_row_label(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QLatin1String(ROW_LABEL_STYLE));
    l->setFixedWidth(pro_sidebar::SETTINGS_LABEL_W);
    return l;
}

QCheckBox* ProSidebar::_check_box(const QString& text)
{
    auto* b = new QCheckBox(text);
    b->setStyleSheet(QLatin1String(CHECK_STYLE));
    return b;
}

QLabel* ProSidebar::_caption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QLatin1String(CAPTION_STYLE));
    l->setWordWrap(true);
    return l;
}

QComboBox* ProSidebar::_combo()
{
    auto* c = new QComboBox();
    c->setStyleSheet(QLatin1String(COMBO_STYLE));
    return c;
}

QPushButton* ProSidebar::_small_button(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setStyleSheet(QLatin1String(SMALL_BTN_STYLE));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void ProSidebar::_build_ui()
{
    setStyleSheet(styleSheet() + QLatin1String(CHECK_INDICATOR_STYLE) + QLatin1String(TAB_SCROLLER_STYLE));
    SettingsSidebar::_build_ui();
}

// --- the Pro tabs ------------------------------------------------------------------

QWidget* ProSidebar::_build_pro_page()
{
    // 1. The core's Pro page: Sessions, History, Health, FPS and the running
    // FPS worker.
    QWidget* page = SettingsSidebar::_build_pro_page();
    if (!page || !_pro_tabs)
        return page;

    // 2.-3. Tab look, and room for the window's gear and close buttons.
    _pro_tabs->setStyleSheet(QLatin1String(DEFAULT_TABS_STYLE));
    _pro_tabs->tabBar()->setStyleSheet(QLatin1String(DEFAULT_TABS_STYLE));
    // The tab widget sizes its corner by the size hint: a spacer gives one.
    auto* corner = new QWidget(_pro_tabs);
    corner->setFixedSize(92, 1);
    corner->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* corner_lay = new QHBoxLayout(corner);
    corner_lay->setContentsMargins(0, 0, 0, 0);
    corner_lay->addSpacing(92);
    _pro_tabs->setCornerWidget(corner, Qt::TopRightCorner);

    // 4. The other Pro panels.
    _throttle_panel = new ThrottlePanel();
    _pro_tabs->addTab(_throttle_panel, QStringLiteral("Throttle"));
    _crash_panel = new CrashPanel();
    _crash_panel->set_previous_crash(hooks::previous_crash());
    _pro_tabs->addTab(_crash_panel, QStringLiteral("Crashes"));
    _benchmark_panel = new BenchmarkPanel();
    _pro_tabs->addTab(_benchmark_panel, QStringLiteral("Benchmark"));
    _burnin_panel = new BurninSettingsPanel();
    _pro_tabs->addTab(_burnin_panel, QStringLiteral("Burn-in"));
    _help_panel = new HelpPanel();
    _pro_tabs->addTab(_help_panel, QStringLiteral("Help"));
    connect(_help_panel, &HelpPanel::show_about, this, [this] { _show_about(); });

    // 5. Their order.
    const QWidget* order[] = {_health_panel,    _session_panel,  _history_panel, _benchmark_panel, _fps_panel,
                              _throttle_panel,  _crash_panel,    _burnin_panel,  _help_panel};
    int to = 0;
    for (const QWidget* w : order) {
        const int from = _pro_tabs->indexOf(const_cast<QWidget*>(w));
        if (from < 0)
            continue;
        _pro_tabs->tabBar()->moveTab(from, to);
        ++to;
    }

    // 6. The settings page becomes the first tab, with the Pro sections.
    if (_settings_page && _stack && _stack->indexOf(_settings_page) >= 0) {
        for (QPushButton* b : {_pro_btn, _about_btn, _back_btn})
            if (b)
                b->hide();
        _stack->removeWidget(_settings_page);
        _pro_tabs->insertTab(0, _settings_page, QStringLiteral("Settings"));
        _inject_gpu_picker(_settings_page);
        _inject_cpu_power_toggle(_settings_page);
        _inject_network_picker(_settings_page);
        _inject_display_toggle(_settings_page);
        _inject_theme_picker(_settings_page);
        _inject_update_toggle(_settings_page);
        _inject_autostart_toggle(_settings_page);
    }

    // 7.
    _pro_tabs->setCurrentIndex(0);
    QTabBar* bar = _pro_tabs->tabBar();
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);

    // 8.-9. The FPS tab's controls, and frame rates for the session record.
    auto* fps = qobject_cast<FpsPanel*>(_fps_panel);
    if (fps)
        fps->attach_config(&_config);
    if (_fps_worker && _fps_panel)
        connect(_fps_worker, &FpsWorkerBase::fps_updated, this, &ProSidebar::_on_fps_for_session);
    return page;
}

void ProSidebar::_on_fps_for_session(double cur, double avg, double low)
{
    const std::optional<FpsDropEvent> drop = SessionTracker::instance().push_fps(cur, avg, low);
    if (!drop)
        return;
    if (auto* fps = qobject_cast<FpsPanel*>(_fps_panel))
        fps->show_correlation(*drop);
}

// --- Pro sections -----------------------------------------------------------------

QFormLayout* ProSidebar::_pro_section(QWidget* settings_page, const QString& name)
{
    if (const auto it = _pro_sections.find(name); it != _pro_sections.end())
        return it->second;
    if (!settings_page || settings_page != _settings_page || !_scroll || !_content_layout)
        return nullptr;

    QVBoxLayout* lay = _content_layout;
    int at = lay->count();
    if (_pro_section_cursor) {
        at = *_pro_section_cursor;
    } else {
        for (int i = 0; i < lay->count(); ++i) {
            if (qobject_cast<QFormLayout*>(lay->itemAt(i)->layout())) {
                at = i + 1;
                break;
            }
        }
    }

    auto* header = new QLabel(name);
    header->setStyleSheet(QLatin1String(SECTION_HEADER_STYLE));
    auto* container = new QWidget();
    container->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* form = new QFormLayout(container);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    lay->insertWidget(at, header);
    lay->insertWidget(at + 1, container);
    _pro_section_cursor = at + 2;
    _pro_sections[name] = form;
    return form;
}

void ProSidebar::_inject_gpu_picker(QWidget* settings_page)
{
    const std::vector<GpuCandidate> gpus = _services.detect_gpus ? _services.detect_gpus() : std::vector<GpuCandidate>{};
    if (gpus.empty())
        return;
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("SENSORS"));
    if (!form)
        return;

    _gpu_picker_combo = _combo();
    const QString backend = _config.get(QStringLiteral("gpu_backend")).to_text();
    const qint64 index = _config.get(QStringLiteral("gpu_index")).to_int();
    const QString card = _config.get(QStringLiteral("gpu_card")).to_text();
    int selected = -1;
    for (size_t i = 0; i < gpus.size(); ++i) {
        const GpuCandidate& g = gpus[i];
        _gpu_picker_combo->addItem(g.name);
        if (selected >= 0 || g.backend != backend)
            continue;
        const bool same = backend == QLatin1String("nvml") ? g.index == index : g.card && *g.card == card;
        if (same)
            selected = static_cast<int>(i);
    }
    if (selected >= 0)
        _gpu_picker_combo->setCurrentIndex(selected);
    form->addRow(_row_label(QStringLiteral("GPU")), _gpu_picker_combo);
    _gpu_picker_caption = _caption(QString());
    _gpu_picker_caption->hide();
    form->addRow(_gpu_picker_caption);

    connect(_gpu_picker_combo, &QComboBox::currentIndexChanged, this, [this, gpus](int i) {
        if (i < 0 || i >= static_cast<int>(gpus.size()))
            return;
        if (_services.apply_gpu)
            _services.apply_gpu(_config, gpus[static_cast<size_t>(i)]);
        // The sensor worker keeps its GPU until the next start.
        _gpu_picker_caption->setText(QStringLiteral("Restart Zandrel to apply."));
        _gpu_picker_caption->show();
    });
}

void ProSidebar::_inject_cpu_power_toggle(QWidget* settings_page)
{
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("SENSORS"));
    if (!form)
        return;

    // CPU package power.
    const pro_sidebar::Services::Switch& power = _services.cpu_power;
    const bool power_supported = ask(power.supported);
    _cpu_power_checkbox = _check_box(QStringLiteral("Show CPU package power (Intel RAPL)"));
    _cpu_power_checkbox->setChecked(ask(power.enabled));
    _cpu_power_checkbox->setEnabled(power_supported);
    form->addRow(_cpu_power_checkbox);
    form->addRow(_caption(power_supported ? RAPL_CAPTION : QStringLiteral("Intel CPUs only (RAPL).")));
    connect(_cpu_power_checkbox, &QCheckBox::toggled, this, [this](bool on) {
        const pro_sidebar::Services::Switch& sw = _services.cpu_power;
        const bool ok = on ? ask(sw.enable) : ask(sw.disable);
        set_checked_quietly(_cpu_power_checkbox, ask(sw.enabled));
        if (on && !ok)
            _cpu_power_checkbox->setToolTip(QStringLiteral("Setup was cancelled or failed."));
    });

    // Fan speeds and the CPU fan.
    const pro_sidebar::Services::Switch& fans = _services.fan_sensor;
    const bool fans_supported = ask(fans.supported);
    _fan_sensor_checkbox = _check_box(QStringLiteral("Show fan speeds (CPU / case fans)"));
    _fan_sensor_checkbox->setChecked(ask(fans.enabled));
    _fan_sensor_checkbox->setEnabled(fans_supported);
    form->addRow(_fan_sensor_checkbox);
    form->addRow(_caption(fans_supported ? FAN_CAPTION : QStringLiteral("No SuperIO fan driver found in this kernel.")));

    _fan_selector_row = new QWidget();
    _fan_selector_row->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* row = new QHBoxLayout(_fan_selector_row);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("CPU fan sensor:"));
    label->setStyleSheet(QLatin1String(FAN_LABEL_STYLE));
    label->setFixedWidth(pro_sidebar::SETTINGS_LABEL_W);
    _fan_selector = _combo();
    _fan_selector->setMinimumWidth(240);
    row->addWidget(label);
    row->addWidget(_fan_selector);
    row->addStretch(1);
    form->addRow(_fan_selector_row);
    const int found = _fill_fan_selector();

    connect(_fan_selector, &QComboBox::currentIndexChanged, this, [this](int i) {
        const QStringList pair = _fan_selector->itemData(i).toStringList();
        if (pair.size() == 2 && _services.set_cpu_fan)
            _services.set_cpu_fan(pair[0], pair[1]);
    });
    connect(_fan_sensor_checkbox, &QCheckBox::toggled, this, [this](bool on) {
        const pro_sidebar::Services::Switch& sw = _services.fan_sensor;
        const bool ok = on ? ask(sw.enable) : ask(sw.disable);
        set_checked_quietly(_fan_sensor_checkbox, ask(sw.enabled));
        if (on && !ok)
            _fan_sensor_checkbox->setToolTip(
                QStringLiteral("Driver loaded but no fan data found: chip may not be supported."));
        _fill_fan_selector();
    });

    // Switched on at an earlier start, but no fan readable now: the drivers
    // are loaded again in the background.
    if (_fan_sensor_checkbox->isChecked() && found == 0)
        _start_fan_reload();
}

int ProSidebar::_fill_fan_selector()
{
    if (!_fan_selector)
        return 0;
    const QSignalBlocker block(_fan_selector);
    _fan_selector->clear();
    const std::vector<fan_sensor::FanReading> fans =
        _services.list_fans ? _services.list_fans() : std::vector<fan_sensor::FanReading>{};
    if (fans.empty()) {
        _fan_selector->addItem(NO_FANS_ITEM);
        _fan_selector->setEnabled(false);
        _fan_selector_row->setVisible(_fan_sensor_checkbox && _fan_sensor_checkbox->isChecked());
        return 0;
    }
    _fan_selector->setEnabled(true);
    _fan_selector_row->setVisible(true);
    const std::optional<fan_sensor::CpuFanSelection> chosen =
        _services.cpu_fan ? _services.cpu_fan() : std::nullopt;
    int current = -1;
    for (const fan_sensor::FanReading& fan : fans) {
        _fan_selector->addItem(fan_item_text(fan), QStringList{fan.chip, fan.label});
        if (chosen && chosen->chip == fan.chip && chosen->label == fan.label)
            current = _fan_selector->count() - 1;  // the last of equal ones
    }
    if (current >= 0)
        _fan_selector->setCurrentIndex(current);
    return static_cast<int>(fans.size());
}

void ProSidebar::_start_fan_reload()
{
    if (_fan_reload_timer)
        return;
    // The thread holds its own copies: it never reaches the sidebar, which
    // may be gone before the reload (and its password prompt) ends.
    auto done = std::make_shared<std::atomic_bool>(false);
    _fan_reload_done = done;
    std::thread([reload = _services.fan_reload, done] {
        if (reload)
            reload();
        done->store(true);
    }).detach();

    _fan_reload_timer = new QTimer(this);
    _fan_reload_timer->setInterval(FAN_RELOAD_POLL_MS);
    connect(_fan_reload_timer, &QTimer::timeout, this, [this] {
        if (!_fan_reload_done->load())
            return;
        _fan_reload_timer->stop();
        _fill_fan_selector();
    });
    _fan_reload_timer->start();
}

void ProSidebar::_inject_network_picker(QWidget* settings_page)
{
    const QStringList names = _services.list_interfaces ? _services.list_interfaces() : QStringList();
    if (names.isEmpty())
        return;
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("NETWORK"));
    if (!form)
        return;
    _net_iface_combo = _combo();
    _net_iface_combo->addItems(names);
    // A stored interface that is gone shows the first one; nothing is
    // written until the user picks.
    const int stored = static_cast<int>(names.indexOf(_config.get(QStringLiteral("net_iface")).to_text()));
    if (stored >= 0)
        _net_iface_combo->setCurrentIndex(stored);
    form->addRow(_row_label(QStringLiteral("Interface")), _net_iface_combo);

    connect(_net_iface_combo, &QComboBox::currentIndexChanged, this, [this, names](int i) {
        const QString name = i >= 0 && i < names.size() ? names[i] : QString();
        _config.set(QStringLiteral("net_iface"), name);
        ProWindow* w = _pro_window();
        ProGaugeArea* area = w ? w->pro_gauge_area() : nullptr;
        if (!area)
            return;
        if (area->_net_iface_lbl)
            area->_net_iface_lbl->setText(name);
        // Rates start over on the new interface.
        area->_net_sampler = _services.make_sampler ? _services.make_sampler() : nullptr;
    });
}

void ProSidebar::_inject_display_toggle(QWidget* settings_page)
{
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("APPEARANCE"));
    if (!form)
        return;
    _temp_unit_combo = _combo();
    _temp_unit_combo->addItem(QStringLiteral("°C — Celsius"));
    _temp_unit_combo->addItem(QStringLiteral("°F — Fahrenheit"));
    const QString unit = _config.get(QStringLiteral("temp_unit")).to_text();
    _temp_unit_combo->setCurrentIndex(unit.isEmpty() || unit == QLatin1String("C") ? 0 : 1);
    form->addRow(_row_label(QStringLiteral("Temperature unit")), _temp_unit_combo);

    connect(_temp_unit_combo, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0)
            return;
        const QString picked = i == 0 ? QStringLiteral("C") : QStringLiteral("F");
        _config.set(QStringLiteral("temp_unit"), picked);
        if (ProWindow* w = _pro_window())
            w->_apply_temp_unit(picked);
    });
}

void ProSidebar::_inject_autostart_toggle(QWidget* settings_page)
{
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("STARTUP"));
    if (!form)
        return;
    const pro_sidebar::Services::Autostart& as = _services.autostart;
    const bool supported = ask(as.supported);
    _autostart_checkbox = _check_box(QStringLiteral("Launch Zandrel on system startup"));
    _autostart_checkbox->setChecked(ask(as.enabled));
    _autostart_checkbox->setEnabled(supported);
    form->addRow(_autostart_checkbox);
    form->addRow(_caption(supported ? QStringLiteral("Starts Zandrel automatically when you log in to your desktop.")
                                   : QStringLiteral("Available in the packaged AppImage build.")));
    connect(_autostart_checkbox, &QCheckBox::toggled, this, [this](bool on) {
        const pro_sidebar::Services::Autostart& a = _services.autostart;
        if (!(a.set_enabled && a.set_enabled(on)))
            set_checked_quietly(_autostart_checkbox, ask(a.enabled));
    });
}

// --- reset ----------------------------------------------------------------------------

void ProSidebar::_prepare_reset_dialog(const PremiumDialog& card)
{
    SettingsSidebar::_prepare_reset_dialog(card);
    reskin::theme_dialog(card.dialog, &theme::get_theme(_config.get(QStringLiteral("theme")).to_text()));
    connect(card.dialog, &QDialog::accepted, this, [this] { _reset_accepted = true; });
}

void ProSidebar::_reset()
{
    _reset_accepted = false;
    SettingsSidebar::_reset();
    if (!_reset_accepted)
        return;
    _reset_accepted = false;
    // The keys are back at their defaults; the dashboard follows at once, so
    // it never shows the old theme or °F gauges beside °C module rows, and
    // the rows that show those keys show the defaults.
    _apply_theme_accent();
    if (ProWindow* w = _pro_window()) {
        const QString unit = _config.get(QStringLiteral("temp_unit")).to_text();
        w->_apply_temp_unit(unit.isEmpty() ? QStringLiteral("C") : unit);
    }
    _sync_appearance_rows();
    if (_update_checkbox)
        set_checked_quietly(_update_checkbox, _config.get(QStringLiteral("update_check_enabled")).to_bool());
}
