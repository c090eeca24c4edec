/*
 * Builds the Pro variant of the settings sidebar on top of SettingsSidebar: it adds tabs, puts Pro
 * sections into the settings page and keeps both in step with the config store and the active
 * theme. Widgets are made in small pieces through _build_step, and _tabs_complete marks the moment
 * from which theme changes and when_built callbacks act at once. System access goes through the
 * function members of Services, which may be empty. Steps that need a password run as jobs whose
 * verdict then updates the rows. Changes in the store come back through _on_setting_changed, which
 * sets the rows with their signals blocked, so that showing a value does not write it again.
 */
#include "launcher/pro_sidebar.h"

#include "launcher/hooks.h"
#include "launcher/reskin.h"
#include "launcher/tab_rows.h"
#include "zandrel/config.h"
#include "zandrel/numtext.h"
#include "zandrel_pro/active_theme.h"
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
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Check boxes anywhere in the sidebar (the panels' too): the panel's
// "QWidget { background: … }" rule leaves Qt's own indicator without a
// visible box, so the box is drawn here, filled when checked.
const char* const CHECK_INDICATOR_STYLE =
    " QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #443e70; border-radius: 3px;"
    " background: #252040; }"
    " QCheckBox::indicator:hover { border-color: #7c6ef5; }"
    " QCheckBox::indicator:checked { background: #7c6ef5; border-color: #7c6ef5; }"
    " QCheckBox::indicator:disabled { background: #1a1630; border: 1px dashed #57527a; }";

// Room the first row of tabs leaves for the window's gear and close buttons.
constexpr int WINDOW_BUTTONS_CLEARANCE = 92;

// Widgets re-skinned per step of the build.
constexpr qsizetype RESKIN_STEP_WIDGETS = 8;

const char* const SECTION_HEADER_STYLE =
    "color: #9080ff; font-size: 10px; font-weight: bold; letter-spacing: 2px; margin-top: 10px;"
    " background: transparent;";
const char* const FAN_LABEL_STYLE = "color: #aaa; font-size: 12px;";

const QString RAPL_CAPTION = QStringLiteral(
    "Asks for your password once, then gives the group zandrel-rapl, which your account joins, read access to "
    "the CPU power sensor at every boot. This opens the RAPL side channel (PLATYPUS) to the group's members; "
    "switching off closes it and removes the group.");
const QString RAPL_PENDING_NOTE = QStringLiteral("Set up: takes effect at your next login (log out and back in).");
const QString FAN_CAPTION = QStringLiteral(
    "Asks for your password once, then loads the fan sensor drivers (nct6775 / it87 and the like) now and at "
    "every boot, and gives the group zandrel-smbus, which your account joins, read-write access to the chipset's "
    "SMBus for the memory-module temperatures (from your next login), taking the modules' SPD hubs from the "
    "kernel's own drivers. Switching off removes the boot list, the access rule and the group; the loaded "
    "drivers, and the hubs taken from the kernel's drivers, stay so until the next reboot.");
// This entry is added without item data, which is how the selector's handler tells it from a real
// fan.
const QString NO_FANS_ITEM = QStringLiteral("No fan sensors detected: toggle off/on to retry");
const QString FAN_MISSING_NOTE =
    QStringLiteral("Fan speeds are switched on, but there is no fan data: the fan drivers are not loaded.");
const QString NO_FAN_DRIVER_CAPTION = QStringLiteral("No SuperIO fan driver found in this kernel.");
// Under a switch while its set-up runs.
const QString WAITING_NOTE = QStringLiteral("Waiting for the password prompt…");

// An empty function counts as false, so a service that was left out reads as unsupported, switched
// off or failed; calling an empty std::function would throw instead.
bool ask(const std::function<bool()>& f)
{
    return f && f();
}

// Setting a style sheet makes Qt style the widget and all that lies below it anew, even when the
// text is the same, so an unchanged sheet is skipped. A null widget is accepted.
void set_sheet(QWidget* w, const QString& sheet)
{
    if (w && w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

// Text for the eye alone; the choice is stored from the item's data. A fan "CPU Fan" at 900 RPM on
// chip "nct6775" reads "CPU Fan  (900 RPM)  [nct6775]".
QString fan_item_text(const fan_sensor::FanReading& fan)
{
    return fan.label + QStringLiteral("  (") + numtext::integer(fan.rpm) + QStringLiteral(" RPM)  [") + fan.chip
        + QLatin1Char(']');
}

}  // namespace

namespace pro_sidebar {

// Wires each entry to the real implementation. The sidebar calls nothing but these entries for
// such work, so a caller can pass its own Services to the constructor and replace them one by one.
Services Services::system()
{
    Services s;
    s.detect_gpus = [] { return first_run::detect_gpus(); };
    s.apply_gpu = [](Config& c, const GpuCandidate& g) { first_run::apply_gpu(c, g); };
    // The initialisers go by position: supported, enabled, enable, disable, granted. All are
    // functions without arguments that return bool, so two swapped entries would still compile.
    s.cpu_power = {[] { return cpu_power::is_supported(); }, [] { return cpu_power::is_enabled(); },
                   [] { return cpu_power::enable(); }, [] { return cpu_power::disable(); },
                   [] { return cpu_power::is_granted(); }};
    s.cpu_power_unsupported_reason = [] { return cpu_power::unsupported_reason(); };
    // The last entry, granted, stays empty: the fan switch is read back from enabled alone and has
    // no state that waits for a login.
    s.fan_sensor = {[] { return fan_sensor::is_supported(); }, [] { return fan_sensor::is_enabled(); },
                    [] { return fan_sensor::enable(); }, [] { return fan_sensor::disable(); }, {}};
    s.fan_reload = [] { return fan_sensor::try_reload_if_needed(); };
    s.list_fans = [] { return fan_sensor::list_fans(); };
    s.cpu_fan = [] { return fan_sensor::get_cpu_fan_sensor(); };
    s.set_cpu_fan = [](const QString& chip, const QString& label) { fan_sensor::set_cpu_fan_sensor(chip, label); };
    s.list_interfaces = [] { return net_io::list_interfaces(); };
    // One switch for whichever autostart entry of the program exists.
    s.autostart = {[] { return autostart::switch_offered(); }, [] { return autostart::switch_on(); },
                   [](bool on) { return autostart::set_switch(on); }};
    // This and read_cached_check pass the same version and major number, so a fresh answer and a
    // cached one are judged against the same program version.
    s.updates.check_for_update = [] {
        return updater::check_for_update(QString::fromLatin1(version::PRO_VERSION), version::APP_MAJOR_VERSION, true);
    };
    s.updates.read_cached_check = [] {
        return updater::read_cached_check(QString::fromLatin1(version::PRO_VERSION), version::APP_MAJOR_VERSION);
    };
    s.updates.open_url = [](QWidget* parent, const QString& url) { return link_utils::open_url(parent, url); };
    return s;
}

}  // namespace pro_sidebar

// ---------------------------------------------------------------------------

ProSidebar::ProSidebar(Config& config, SensorWorker* worker, QWidget* parent, ProFront* pro,
                       pro_sidebar::Services services)
    : SettingsSidebar(config, worker, parent, pro), _services(std::move(services))
{
}

// A fan reload still running after the jobs' bound ends on its own and
// reaches nothing here.
ProSidebar::~ProSidebar() = default;

// The core's init runs first because the connection depends on _fps_worker being set by then.
// Without a worker nothing is connected, and no frame rates reach the session record from here.
void ProSidebar::init()
{
    SettingsSidebar::init();
    if (_fps_worker)
        connect(_fps_worker, &FpsWorkerBase::fps_updated, this, &ProSidebar::_on_fps_for_session);
}

// Focus goes to the button of the current tab. value() gives null for an index that has no button,
// for example -1 when there is no tab, and the core's choice then applies.
void ProSidebar::take_focus()
{
    if (_tab_rows && _pro_tabs) {
        if (QPushButton* current = _tab_rows->buttons().value(_pro_tabs->currentIndex())) {
            current->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    SettingsSidebar::take_focus();
}

// Readings can arrive while the sidebar is still being built. Until the session panel exists they
// go straight to the SessionTracker, so the record has no gap at the start. Each reading takes one
// of the two paths, so it is not handed over twice from here.
void ProSidebar::push_reading(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram)
{
    if (_session_panel)
        SettingsSidebar::push_reading(cpu_t, gpu_t, cpu_u, mem, gpu_vram);
    else
        SessionTracker::instance().push(cpu_t, gpu_t, cpu_u, mem, gpu_vram);
}

void ProSidebar::_build_ui()
{
    // Appended to the sheet in place, since setting the indicator rules alone would drop the
    // panel's own. It comes before the re-skin below, so that the indicator's colours are part of
    // the sheet the colour map is applied to.
    setStyleSheet(styleSheet() + QLatin1String(CHECK_INDICATOR_STYLE));
    // The panel's own sheet in the configured theme while nothing lies
    // below it yet: re-skinned later, it would style the whole panel anew in
    // one go.
    if (!_panel_style_store)
        _panel_style_store = std::make_unique<reskin::StyleStore>();
    // The same lookup is made again in _finish_build and in _skin_panel, so a theme changed in the
    // store while the build is under way is picked up by the later ones.
    const theme::Theme& configured = theme::get_theme(_config.get(QStringLiteral("theme")).to_text());
    if (const std::optional<reskin::ColorMap> map = reskin::panel_color_remap(&configured))
        reskin::retheme_widgets({QPointer<QWidget>(this)}, &*map, *_panel_style_store);
    // The core creates its widgets after the panel has its final sheet, so they are styled once on
    // creation instead of a second time all together.
    SettingsSidebar::_build_ui();
}

void ProSidebar::_finish_build()
{
    // The configured theme, a few widgets per step (a widget re-skinned is
    // styled anew, with what lies below it).
    const theme::Theme& configured = theme::get_theme(_config.get(QStringLiteral("theme")).to_text());
    // No map means that the theme leaves the panel's colours alone, and then no re-skin steps are
    // queued at all.
    if (const std::optional<reskin::ColorMap> map = reskin::panel_color_remap(&configured)) {
        // The list is taken once and holds guarded pointers: a widget deleted before its step
        // comes up reads as null instead of dangling.
        const QList<QPointer<QWidget>> widgets = reskin::tree_widgets(this);
        // Each step carries its own copy of its slice and of the map, because the locals here are
        // gone when it runs. With 20 widgets the slices start at 0, 8 and 16 and hold 8, 8 and 4,
        // as mid() stops at the end of the list.
        for (qsizetype at = 0; at < widgets.size(); at += RESKIN_STEP_WIDGETS)
            _build_step([this, part = widgets.mid(at, RESKIN_STEP_WIDGETS), map = *map] {
                reskin::retheme_widgets(part, &map, *_panel_style_store);
            });
    }
    // The last step that is queued here. The order inside matters: connect first, then set the
    // flag, then skin the whole panel, then run the waiting callbacks, which so find a finished
    // sidebar.
    _build_step([this] {
        // From here the rows show what the store holds and the sidebar wears
        // the active theme, whoever changed them.
        connect(&_config, &Config::changed, this, &ProSidebar::_on_setting_changed);
        connect(&ActiveTheme::of(_config), &ActiveTheme::changed, this,
                [this](const theme::Theme& t) { _apply_panel_theme(&t); });
        // Set before the callbacks run, so that one which calls when_built again is served at
        // once. The list is swapped for an empty one before the loop, so nothing can be added to
        // it while it is walked.
        _tabs_complete = true;
        // Null stands for the configured theme, read afresh from the store. This catches a theme
        // chosen during the build, when _apply_panel_theme still returned early.
        _skin_panel(nullptr);
        // What waited for the tabs.
        for (auto& [context, then] : std::exchange(_after_build, {}))
            if (context)
                then();
    });
}

// Runs the callback at once when the tabs are complete, else keeps it for the last build step, in
// order of arrival. The context is looked at in the waiting case: a callback whose context reads
// null by then is dropped. A caller must therefore be ready for the callback to run before this
// call returns.
void ProSidebar::when_built(QObject* context, std::function<void()> then)
{
    if (_tabs_complete)
        then();
    else
        _after_build.emplace_back(context, std::move(then));
}

// --- the Pro tabs ------------------------------------------------------------------

QWidget* ProSidebar::_build_pro_page()
{
    // 1. The core's Pro page: Sessions, History, Health, FPS and the running
    // FPS worker.
    QWidget* page = SettingsSidebar::_build_pro_page();
    // Without a page or a tab widget there is nothing to extend. None of the steps below is queued
    // then, so the settings page gets no Pro sections either.
    if (!page || !_pro_tabs)
        return page;

    // 2.-3. Tab look, in the configured theme from the start (setting the
    // tabs' sheet again once they hold the panels would style every panel
    // anew). The tabs show as rows of buttons that wrap, so each is one
    // click or touch away at any width; the first row leaves room for the
    // window's gear and close buttons.
    const QString tab_style =
        reskin::theme_tab_style(&theme::get_theme(_config.get(QStringLiteral("theme")).to_text()));
    _pro_tabs->setStyleSheet(tab_style);
    _pro_tabs->tabBar()->setStyleSheet(tab_style);
    // The tab rows get the page as parent, so Qt deletes them with it.
    _tab_rows = new TabRows(_pro_tabs, page);
    _tab_rows->set_first_row_clearance(WINDOW_BUTTONS_CLEARANCE);
    _tab_rows->set_tab_style(tab_style);
    // Inserting at the index of the tab widget puts the rows directly above it: if the tabs sit at
    // index 2, the rows take 2 and the tabs move to 3. A page with some other kind of layout is
    // left as it is.
    if (auto* page_lay = qobject_cast<QBoxLayout*>(page->layout()))
        page_lay->insertWidget(page_lay->indexOf(_pro_tabs), _tab_rows);

    // 4. The other Pro panels, a step each (after the core's).
    _build_step([this] {
        // Created without a parent, as are the panels in the next steps; addTab hands each to the
        // tab widget, which owns it from then on.
        _throttle_panel = new ThrottlePanel();
        _pro_tabs->addTab(_throttle_panel, QStringLiteral("Throttle"));
    });
    _build_step([this] {
        _crash_panel = new CrashPanel();
        // Handed over before the panel becomes a tab, so it already knows about the previous crash
        // when it is first shown.
        _crash_panel->set_previous_crash(hooks::previous_crash());
        _pro_tabs->addTab(_crash_panel, QStringLiteral("Crashes"));
    });
    _build_step([this] {
        _benchmark_panel = new BenchmarkPanel();
        _pro_tabs->addTab(_benchmark_panel, QStringLiteral("Benchmark"));
    });
    _build_step([this] {
        _burnin_panel = new BurninSettingsPanel();
        _pro_tabs->addTab(_burnin_panel, QStringLiteral("Burn-in"));
    });
    _build_step([this] {
        _help_panel = new HelpPanel();
        _pro_tabs->addTab(_help_panel, QStringLiteral("Help"));
        connect(_help_panel, &HelpPanel::show_about, this, [this] { _show_about(); });
    });

    // 5. Their order.
    _build_step([this] {
        // The wanted order from left to right. Panels of the core and those added above are mixed
        // here, which is why sorting waits until all of them have had their step.
        const QWidget* order[] = {_health_panel,   _session_panel, _history_panel, _benchmark_panel, _fps_panel,
                                  _throttle_panel, _crash_panel,   _burnin_panel,  _help_panel};
        int to = 0;
        for (const QWidget* w : order) {
            const int from = _pro_tabs->indexOf(const_cast<QWidget*>(w));
            // A panel that is not among the tabs is skipped without using up a position. Without
            // the history panel, for example, the health panel gets 0, the session panel 1 and the
            // benchmark panel 2.
            if (from < 0)
                continue;
            // Moving the tab in the bar is enough, as QTabWidget moves the page along with it. The
            // positions before "to" are already final, so each move takes a tab from there or
            // further right.
            _pro_tabs->tabBar()->moveTab(from, to);
            ++to;
        }
    });

    // 6. The settings page becomes the first tab, with the Pro sections, a
    // step each.
    _build_step([this] {
        // If either is missing, the settings page stays where the core put it and no Pro section
        // is added.
        if (!_settings_page || !_stack)
            return;
        // With the settings page as a tab these buttons have no place to lead to. They are hidden
        // and not deleted, so the core's pointers to them stay valid.
        for (QPushButton* b : {_pro_btn, _about_btn, _back_btn})
            if (b)
                b->hide();
        // The page has to leave the stack before it becomes a tab. removeWidget does not delete
        // it; the tab widget takes it over in the next call.
        if (_stack->indexOf(_settings_page) >= 0)
            _stack->removeWidget(_settings_page);
        _pro_tabs->insertTab(0, _settings_page, QStringLiteral("Settings"));
        // The order of these steps sets the order on the page. A section appears where its name is
        // first used, here SENSORS, NETWORK, APPEARANCE, UPDATES and STARTUP, and its rows follow
        // in call order, so the temperature unit stands above the theme.
        _build_step([this] { _inject_gpu_picker(_settings_page); });
        _build_step([this] { _inject_cpu_power_toggle(_settings_page); });
        _build_step([this] { _inject_network_picker(_settings_page); });
        _build_step([this] { _inject_display_toggle(_settings_page); });
        _build_step([this] { _inject_theme_picker(_settings_page); });
        _build_step([this] { _inject_update_toggle(_settings_page); });
        _build_step([this] { _inject_autostart_toggle(_settings_page); });
    });

    // 7.-8. The rows of tab buttons; the FPS tab's controls. (9. Frame rates
    // go to the session record since init().)
    _build_step([this] {
        // The buttons are rebuilt after the tabs were added, moved and given their first page, so
        // that they match the final set and order.
        _tab_rows->rebuild();
        _pro_tabs->setCurrentIndex(0);
        QTabBar* bar = _pro_tabs->tabBar();
        // Taking the style off and putting it on again makes Qt work out the bar's sheet anew for
        // the tabs it has now.
        bar->style()->unpolish(bar);
        bar->style()->polish(bar);
        if (auto* fps = qobject_cast<FpsPanel*>(_fps_panel))
            fps->attach_config(&_config);
    });
    return page;
}

// Hands each frame rate to the session record. The record answers with an event when it sees a
// drop, and the FPS panel, if there is one of the Pro kind, then shows what the drop went along
// with.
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
    // A name that is already known gives back the same form, so several inject methods can add
    // rows under one header, as the GPU picker and the power switch do with SENSORS.
    if (const auto it = _pro_sections.find(name); it != _pro_sections.end())
        return it->second;
    // Sections belong to this sidebar's own settings page. Callers take null as "add no rows" and
    // return.
    if (!settings_page || settings_page != _settings_page || !_scroll || !_content_layout)
        return nullptr;

    QVBoxLayout* lay = _content_layout;
    // Falls back to the end of the layout when it holds no form to follow.
    int at = lay->count();
    if (_pro_section_cursor) {
        at = *_pro_section_cursor;
    } else {
        // The first section goes right after the first form layout of the page. With a header at
        // 0, the form at 1 and a button at 2, "at" becomes 2 and the button moves down behind the
        // new section.
        for (int i = 0; i < lay->count(); ++i) {
            if (qobject_cast<QFormLayout*>(lay->itemAt(i)->layout())) {
                at = i + 1;
                break;
            }
        }
    }

    auto* header = new QLabel(name);
    header->setStyleSheet(QLatin1String(SECTION_HEADER_STYLE));
    QWidget* container = sidebar_rows::section_box();
    auto* form = new QFormLayout(container);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(8);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    lay->insertWidget(at, header);
    lay->insertWidget(at + 1, container);
    // The next new section starts behind this header and its box, so with "at" 2 the cursor
    // becomes 4. It is a plain index: anything inserted into the layout above it by other code
    // would make later sections land in the wrong place.
    _pro_section_cursor = at + 2;
    _pro_sections[name] = form;
    return form;
}

void ProSidebar::_inject_gpu_picker(QWidget* settings_page)
{
    // The list is kept as a member because the combo box holds names alone, and its index is used
    // to look up the candidate here. With no GPU found, no row is made.
    _gpus = _services.detect_gpus ? _services.detect_gpus() : std::vector<GpuCandidate>{};
    if (_gpus.empty())
        return;
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("SENSORS"));
    if (!form)
        return;

    _gpu_picker_combo = sidebar_rows::combo();
    for (const GpuCandidate& g : _gpus)
        _gpu_picker_combo->addItem(g.name);
    // The stored choice is shown before the handler is connected below, so filling the list does
    // not count as a pick by the user.
    _sync_gpu_picker();
    form->addRow(sidebar_rows::row_label(QStringLiteral("GPU")), _gpu_picker_combo);
    // Stays empty and hidden until a GPU key in the store changes; _on_setting_changed then fills
    // it in.
    _gpu_picker_caption = sidebar_rows::caption(QString());
    _gpu_picker_caption->hide();
    form->addRow(_gpu_picker_caption);

    connect(_gpu_picker_combo, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < static_cast<int>(_gpus.size()) && _services.apply_gpu)
            _services.apply_gpu(_config, _gpus[static_cast<size_t>(i)]);
    });
}

// Shows the GPU that the store names. It is called once while the row is built and again on each
// change of one of the three GPU keys.
void ProSidebar::_sync_gpu_picker()
{
    if (!_gpu_picker_combo)
        return;
    const QString backend = _config.get(QStringLiteral("gpu_backend")).to_text();
    const qint64 index = _config.get(QStringLiteral("gpu_index")).to_int();
    const QString card = _config.get(QStringLiteral("gpu_card")).to_text();
    int selected = 0;  // none matches (a backend of "auto", a card gone): the first
    for (size_t i = 0; i < _gpus.size(); ++i) {
        const GpuCandidate& g = _gpus[i];
        if (g.backend != backend)
            continue;
        // A GPU of the "nvml" backend is matched by its index, one of another backend by its card.
        // With "nvml" and index 1 stored, a candidate of that backend with index 1 is selected
        // whatever its card; a candidate without a card does not match under the other backends.
        if (backend == QLatin1String("nvml") ? g.index == index : g.card && *g.card == card) {
            selected = static_cast<int>(i);
            break;
        }
    }
    // Blocked so that showing the stored GPU does not run the handler, which would apply that GPU
    // to the config again.
    const QSignalBlocker block(_gpu_picker_combo);
    _gpu_picker_combo->setCurrentIndex(selected);
}

// Builds the two sensor switches, CPU package power and fan speeds, with their captions, notes and
// waiting lines. In both cases the state is shown first and the handler connected afterwards, so
// that building the rows starts no set-up and no password prompt.
void ProSidebar::_inject_cpu_power_toggle(QWidget* settings_page)
{
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("SENSORS"));
    if (!form)
        return;

    // CPU package power.
    const pro_sidebar::Services::Switch& power = _services.cpu_power;
    const bool power_supported = ask(power.supported);
    _cpu_power_checkbox = sidebar_rows::check_box(QStringLiteral("Show CPU package power (Intel RAPL)"));
    // An unsupported switch stays in view but off limits, with the reason in the caption below it.
    _cpu_power_checkbox->setEnabled(power_supported);
    form->addRow(_cpu_power_checkbox);
    // Without the counter the caption says what this machine lacks.
    QString power_caption = RAPL_CAPTION;
    if (!power_supported) {
        // The service's own reason comes first. If there is none, or it is empty, the general
        // sentence below takes its place.
        power_caption = _services.cpu_power_unsupported_reason ? _services.cpu_power_unsupported_reason() : QString();
        if (power_caption.isEmpty())
            power_caption = QStringLiteral("Not available: no RAPL energy counter on this machine.");
    }
    form->addRow(sidebar_rows::caption(power_caption));
    _cpu_power_note = sidebar_rows::caption(RAPL_PENDING_NOTE);
    form->addRow(_cpu_power_note);
    _cpu_power_wait_note = sidebar_rows::caption(WAITING_NOTE);
    _cpu_power_wait_note->hide();
    form->addRow(_cpu_power_wait_note);
    // Decides both whether the box is checked and whether the pending note shows, so neither is
    // set by hand above.
    _sync_power_switch();
    connect(_cpu_power_checkbox, &QCheckBox::toggled, this, [this](bool on) {
        const pro_sidebar::Services::Switch& sw = _services.cpu_power;
        _run_root_step(_cpu_power_checkbox, _cpu_power_wait_note, QStringLiteral("zandrel-cpu-power"),
                       on ? sw.enable : sw.disable, [this, on](bool ok) {
                           // The box follows the state read back from the machine, not the result
                           // of the step. After a cancelled prompt it therefore returns to what is
                           // really in force.
                           _sync_power_switch();
                           if (on && !ok)
                               _cpu_power_checkbox->setToolTip(QStringLiteral("Setup was cancelled or failed."));
                       });
    });

    // Fan speeds and the CPU fan. Finding the fan drivers asks modinfo
    // about every hwmon module of the kernel: the switch is off limits
    // until that answer is in.
    const pro_sidebar::Services::Switch& fans = _services.fan_sensor;
    _fan_sensor_checkbox = sidebar_rows::check_box(QStringLiteral("Show fan speeds (CPU / case fans)"));
    // Shows the saved state at once, even while the box is still off limits, because
    // _fill_fan_selector reads this box to decide which rows to show.
    _fan_sensor_checkbox->setChecked(ask(fans.enabled));
    _fan_sensor_checkbox->setEnabled(false);
    form->addRow(_fan_sensor_checkbox);
    QLabel* fan_caption = sidebar_rows::caption(FAN_CAPTION);
    form->addRow(fan_caption);
    _fan_wait_note = sidebar_rows::caption(WAITING_NOTE);
    _fan_wait_note->hide();
    form->addRow(_fan_wait_note);
    // The job gets its own copy of the function and does not reach into the sidebar; the widgets
    // are touched in the second function, which gets the answer.
    _jobs.run<bool>(
        QStringLiteral("zandrel-fan-drivers"), [supported = fans.supported] { return ask(supported); },
        [this, fan_caption](bool supported) {
            // The check mark is left alone here: the answer is about whether the switch can be
            // used, not about whether it is on.
            _fan_sensor_checkbox->setEnabled(supported);
            if (!supported)
                fan_caption->setText(NO_FAN_DRIVER_CAPTION);
        });

    _fan_selector_row = new QWidget();
    _fan_selector_row->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* row = new QHBoxLayout(_fan_selector_row);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("CPU fan sensor:"));
    label->setStyleSheet(QLatin1String(FAN_LABEL_STYLE));
    label->setFixedWidth(sidebar_rows::SETTINGS_LABEL_W);
    // The list takes the rest of the row, its long names shortened on a
    // narrow panel.
    _fan_selector = sidebar_rows::combo();
    _fan_selector->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(label);
    row->addWidget(_fan_selector, 1);
    form->addRow(_fan_selector_row);

    // Switched on at an earlier start but no fan readable now: the settings
    // say so and offer to load the drivers again; nothing runs by itself.
    _fan_missing_note = sidebar_rows::caption(FAN_MISSING_NOTE);
    form->addRow(_fan_missing_note);
    _fan_reload_row = new QWidget();
    _fan_reload_row->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* reload_row = new QHBoxLayout(_fan_reload_row);
    reload_row->setContentsMargins(0, 0, 0, 0);
    _fan_reload_btn = sidebar_rows::small_button(QStringLiteral("Load fan drivers"));
    // An empty label fills the label column, so the button lines up with the fields of the other
    // rows.
    reload_row->addWidget(sidebar_rows::row_label(QString()));
    reload_row->addWidget(_fan_reload_btn, 1);
    form->addRow(_fan_reload_row);
    connect(_fan_reload_btn, &QPushButton::clicked, this, &ProSidebar::_start_fan_reload);
    // Called once the box, the selector, the note and the reload button exist, since it sets the
    // state of all four, and before the selector's handler is connected.
    _fill_fan_selector();

    connect(_fan_selector, &QComboBox::currentIndexChanged, this, [this](int i) {
        // A real fan carries the pair of chip and label as item data. The placeholder entry and an
        // index of -1 give an empty list, so neither overwrites the stored choice.
        const QStringList pair = _fan_selector->itemData(i).toStringList();
        if (pair.size() == 2 && _services.set_cpu_fan)
            _services.set_cpu_fan(pair[0], pair[1]);
    });
    connect(_fan_sensor_checkbox, &QCheckBox::toggled, this, [this](bool on) {
        const pro_sidebar::Services::Switch& sw = _services.fan_sensor;
        _run_root_step(_fan_sensor_checkbox, _fan_wait_note, QStringLiteral("zandrel-fan-sensors"),
                       on ? sw.enable : sw.disable, [this, on](bool ok) {
                           // Set quietly, because a plain setChecked that changes the box would
                           // emit toggled and start the set-up or removal again.
                           sidebar_rows::set_checked_quietly(_fan_sensor_checkbox,
                                                             ask(_services.fan_sensor.enabled));
                           if (on && !ok)
                               _fan_sensor_checkbox->setToolTip(QStringLiteral(
                                   "Driver loaded but no fan data found: chip may not be supported."));
                           // Runs after the box has its final state, which decides whether the
                           // selector row, the missing note and the reload button show.
                           _fill_fan_selector();
                       });
    });
}

// Shared path of both switches. The box and the label must live as long as the sidebar, since the
// answer uses them through plain pointers. An empty step is not an error of its own: ask() turns
// it into false, and the verdict is called with that.
void ProSidebar::_run_root_step(QCheckBox* box, QLabel* waiting, const QString& name, std::function<bool()> step,
                                std::function<void(bool ok)> verdict)
{
    // The switch shows the user's choice, off limits, until the set-up has
    // answered; then the machine's state decides what it shows. A sidebar
    // gone by then hears nothing, and the end of the program ends the
    // prompt with it (runner::end_all).
    box->setEnabled(false);
    waiting->show();
    _jobs.run<bool>(
        name, [step = std::move(step)] { return ask(step); },
        [box, waiting, verdict = std::move(verdict)](bool ok) {
            // The box is usable again and the note gone before the verdict runs, so the verdict
            // has the last word on how the row looks.
            box->setEnabled(true);
            waiting->hide();
            verdict(ok);
        });
}

// There are three states to show. Just after set-up the counter may be granted but not yet
// readable: the box is checked and the note asks for a new login. Once it is readable the box
// stays checked and the note goes. With neither, the box is unchecked and no note shows.
void ProSidebar::_sync_power_switch()
{
    const pro_sidebar::Services::Switch& sw = _services.cpu_power;
    const bool readable = ask(sw.enabled);
    const bool granted = ask(sw.granted);
    sidebar_rows::set_checked_quietly(_cpu_power_checkbox, readable || granted);
    _cpu_power_note->setVisible(granted && !readable);
}

// Reads the fans anew, fills the selector and shows or hides the rows that depend on the result.
// Returns the number of fans, 0 when there are none or the selector is not built yet.
int ProSidebar::_fill_fan_selector()
{
    if (!_fan_selector)
        return 0;
    // Clearing and filling a combo box changes its current index. Without the block the handler
    // would store a fan that the user did not pick.
    const QSignalBlocker block(_fan_selector);
    _fan_selector->clear();
    const std::vector<fan_sensor::FanReading> fans =
        _services.list_fans ? _services.list_fans() : std::vector<fan_sensor::FanReading>{};
    // Goes by the check box, not by the service, so the caller has to bring the box up to date
    // first.
    const bool switched_on = _fan_sensor_checkbox && _fan_sensor_checkbox->isChecked();
    if (_fan_missing_note) {
        _fan_missing_note->setVisible(switched_on && fans.empty());
        _fan_reload_row->setVisible(switched_on && fans.empty());
        // The row can be shown again while a reload is still running, so the button follows the
        // flag and does not simply become usable.
        _fan_reload_btn->setEnabled(!_fan_reload_running);
    }
    if (fans.empty()) {
        _fan_selector->addItem(NO_FANS_ITEM);
        _fan_selector->setEnabled(false);
        // With the switch on, the row stays to show the placeholder; with it off, the whole row is
        // hidden.
        _fan_selector_row->setVisible(switched_on);
        return 0;
    }
    // Undoes what an earlier call without fans left behind.
    _fan_selector->setEnabled(true);
    _fan_selector_row->setVisible(true);
    const std::optional<fan_sensor::CpuFanSelection> chosen =
        _services.cpu_fan ? _services.cpu_fan() : std::nullopt;
    // With no match it stays -1, and the combo box keeps the first entry, which it selected by
    // itself when that was added. The store is not touched.
    int current = -1;
    for (const fan_sensor::FanReading& fan : fans) {
        // The order chip, then label is what the selector's handler relies on when it reads the
        // pair.
        _fan_selector->addItem(fan_item_text(fan), QStringList{fan.chip, fan.label});
        if (chosen && chosen->chip == fan.chip && chosen->label == fan.label)
            current = _fan_selector->count() - 1;  // the last of equal ones
    }
    if (current >= 0)
        _fan_selector->setCurrentIndex(current);
    return static_cast<int>(fans.size());
}

// Loads the fan drivers again at the user's click. The job reports no result of its own: the rows
// are filled again at its end, and if there are still no fans the note and the button remain for
// another try.
void ProSidebar::_start_fan_reload()
{
    if (_fan_reload_running)
        return;
    // Set before the job starts, so a second click, or a refill that happens meanwhile, cannot
    // start another reload.
    _fan_reload_running = true;
    if (_fan_reload_btn)
        _fan_reload_btn->setEnabled(false);
    // The job holds its own copy of the reload: the sidebar may be gone
    // before the reload (and its password prompt) ends.
    _jobs.run(
        QStringLiteral("zandrel-fan-reload"),
        [reload = _services.fan_reload] {
            if (reload)
                reload();
        },
        [this] {
            // Cleared before the refill, because _fill_fan_selector enables the button from this
            // flag. The other way round the button would stay off limits.
            _fan_reload_running = false;
            _fill_fan_selector();
        });
}

void ProSidebar::_inject_network_picker(QWidget* settings_page)
{
    // Kept as a member, as the combo box index is turned back into a name through this list. An
    // empty list means no row, and no NETWORK header either.
    _interfaces = _services.list_interfaces ? _services.list_interfaces() : QStringList();
    if (_interfaces.isEmpty())
        return;
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("NETWORK"));
    if (!form)
        return;
    _net_iface_combo = sidebar_rows::combo();
    _net_iface_combo->addItems(_interfaces);
    // A stored interface that is gone shows the first one; nothing is
    // written until the user picks.
    _sync_interface_row();
    form->addRow(sidebar_rows::row_label(QStringLiteral("Interface")), _net_iface_combo);

    // Connected after the row shows the stored value, so building it writes nothing. An index
    // outside the list stores an empty name.
    connect(_net_iface_combo, &QComboBox::currentIndexChanged, this, [this](int i) {
        _config.set(QStringLiteral("net_iface"), i >= 0 && i < _interfaces.size() ? _interfaces[i] : QString());
    });
}

void ProSidebar::_sync_interface_row()
{
    if (!_net_iface_combo)
        return;
    // indexOf gives -1 for a name that is not listed, and max() makes that 0. With eth0 and wlan0
    // listed, a stored wlan0 selects 1, while a stored usb0 selects 0.
    const int stored = static_cast<int>(_interfaces.indexOf(_config.get(QStringLiteral("net_iface")).to_text()));
    const QSignalBlocker block(_net_iface_combo);
    _net_iface_combo->setCurrentIndex(std::max(stored, 0));
}

void ProSidebar::_inject_display_toggle(QWidget* settings_page)
{
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("APPEARANCE"));
    if (!form)
        return;
    _temp_unit_combo = sidebar_rows::combo();
    _temp_unit_combo->addItem(QStringLiteral("°C — Celsius"));
    _temp_unit_combo->addItem(QStringLiteral("°F — Fahrenheit"));
    const QString unit = _config.get(QStringLiteral("temp_unit")).to_text();
    // No stored unit counts as Celsius; a value other than "C" shows as Fahrenheit. The handler is
    // connected further down, so this default is shown but not written.
    _temp_unit_combo->setCurrentIndex(unit.isEmpty() || unit == QLatin1String("C") ? 0 : 1);
    form->addRow(sidebar_rows::row_label(QStringLiteral("Temperature unit")), _temp_unit_combo);

    connect(_temp_unit_combo, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            _config.set(QStringLiteral("temp_unit"), i == 0 ? QStringLiteral("C") : QStringLiteral("F"));
    });
}

void ProSidebar::_inject_autostart_toggle(QWidget* settings_page)
{
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("STARTUP"));
    if (!form)
        return;
    const pro_sidebar::Services::Autostart& as = _services.autostart;
    const bool supported = ask(as.supported);
    _autostart_checkbox = sidebar_rows::check_box(QStringLiteral("Launch Zandrel on system startup"));
    // Set before the handler is connected, so showing the present state does not try to change it.
    _autostart_checkbox->setChecked(ask(as.enabled));
    _autostart_checkbox->setEnabled(supported);
    form->addRow(_autostart_checkbox);
    form->addRow(sidebar_rows::caption(supported ? QStringLiteral("Starts Zandrel automatically when you log in to your desktop.")
                                   : QStringLiteral("Available in the packaged AppImage build.")));
    connect(_autostart_checkbox, &QCheckBox::toggled, this, [this](bool on) {
        const pro_sidebar::Services::Autostart& a = _services.autostart;
        // When the change fails, or there is no function for it, the box goes back to the state
        // read from the system. This is done quietly, as the correction would otherwise run this
        // handler again.
        if (!(a.set_enabled && a.set_enabled(on)))
            sidebar_rows::set_checked_quietly(_autostart_checkbox, ask(a.enabled));
    });
}

// --- the sidebar in the active theme ---------------------------------------------------

void ProSidebar::_apply_theme_accent(const std::optional<QString>& theme_name)
{
    // With a name, that theme is selected; without one, the current theme is applied again.
    // Nothing is re-skinned here: the sidebar follows through its connection to
    // ActiveTheme::changed.
    ActiveTheme& active = ActiveTheme::of(_config);
    if (theme_name)
        active.select(*theme_name);
    else
        active.apply(active.current());
}

void ProSidebar::_apply_panel_theme(const theme::Theme* theme)
{
    if (!_tabs_complete)
        return;  // nothing to re-skin yet: the build applies the configured theme
    _skin_panel(theme);
}

// Puts a theme on the whole sidebar, null meaning the configured one. Meant for a finished
// sidebar: during the build the same work is split into steps, since doing it all at once restyles
// each widget of the tree.
void ProSidebar::_skin_panel(const theme::Theme* theme)
{
    const theme::Theme& t = theme ? *theme : theme::get_theme(_config.get(QStringLiteral("theme")).to_text());
    if (!_panel_style_store)
        _panel_style_store = std::make_unique<reskin::StyleStore>();
    const std::optional<reskin::ColorMap> map = reskin::panel_color_remap(&t);
    // The map is passed on even when it holds nothing, so a theme without one also goes through
    // the store that earlier re-skins used.
    reskin::retheme_tree(this, map, *_panel_style_store);

    if (_pro_tabs) {
        const QString tabs = reskin::theme_tab_style(&t);
        // The tab widget and its bar get the sheet separately, just as in _build_pro_page, and the
        // button rows take the same text, so all three change together.
        set_sheet(_pro_tabs, tabs);
        set_sheet(_pro_tabs->tabBar(), tabs);
        if (_tab_rows)
            _tab_rows->set_tab_style(tabs);
    }

    // A theme without a colour map uses neither the divider nor the adjusted button text, so the
    // rest is skipped. The divider is hidden, not deleted, and is used again by the next theme
    // that has a map.
    if (!map) {
        if (_pro_panel_divider)
            _pro_panel_divider->hide();
        return;
    }
    // Comes after the re-skin, because it deals with the filled buttons as they look with their
    // new colours.
    reskin::fix_filled_button_text(this);
    if (!_pro_panel_divider)
        _pro_panel_divider = new QFrame(this);
    set_sheet(_pro_panel_divider, QStringLiteral("background:") + reskin::hex(reskin::theme_accent(t))
                                      + QStringLiteral("; border:none;"));
    // A strip 3 pixels wide along the left edge, over the full height. It lies in no layout, so
    // nothing resizes it by itself; _reposition_panel_divider does that.
    _pro_panel_divider->setGeometry(0, 0, 3, height());
    _pro_panel_divider->raise();
    _pro_panel_divider->show();
}

// Fits the strip to the present height and brings it back to the front. isHidden() is about the
// strip alone: it is false while just the sidebar around it is not on screen, so the strip is kept
// in place then too.
void ProSidebar::_reposition_panel_divider()
{
    if (!_pro_panel_divider || _pro_panel_divider->isHidden())
        return;
    _pro_panel_divider->setGeometry(0, 0, 3, height());
    _pro_panel_divider->raise();
}

// --- the theme picker -------------------------------------------------------------------

void ProSidebar::_inject_theme_picker(QWidget* settings_page)
{
    // Themes own the palette: no per-colour editing in the core's form.
    if (_form) {
        if (_colors_header)
            _colors_header->hide();
        // The buttons and their labels are hidden one by one and stay in the form, so the entries
        // of _color_btns remain usable for the core.
        for (const auto& [key, button] : _color_btns) {
            button->hide();
            if (QWidget* label = _form->labelForField(button))
                label->hide();
        }
        // Gives the labels of the core's form the fixed width of the settings labels, so that its
        // fields line up with the Pro rows. A row without an item in the label column is passed
        // over.
        for (int row = 0; row < _form->rowCount(); ++row) {
            QLayoutItem* item = _form->itemAt(row, QFormLayout::LabelRole);
            if (auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr)
                label->setFixedWidth(sidebar_rows::SETTINGS_LABEL_W);
        }
    }

    QFormLayout* form = _pro_section(settings_page, QStringLiteral("APPEARANCE"));
    if (!form)
        return;

    // Settings from before the default-theme choice keep their active theme
    // (the window's start has done this already).
    if (!_config.get(QStringLiteral("default_theme_migrated")).to_bool()) {
        // The value is copied before the mark is set, so the mark is not in the store without the
        // copy. Later starts find the mark and leave the user's default alone.
        _config.set(QStringLiteral("default_theme"), _config.get(QStringLiteral("theme")));
        _config.set(QStringLiteral("default_theme_migrated"), true);
    }

    _theme_combo = sidebar_rows::combo();
    // The label is for display and gets a star added later; the plain name goes along as item
    // data, and that is what is read back.
    for (const QString& name : theme::THEMES().names())
        _theme_combo->addItem(theme::theme_label(name), name);
    // Selects the stored theme and marks the default one before the handler is connected, so
    // opening the settings does not select a theme again.
    _sync_appearance_rows();
    form->addRow(sidebar_rows::row_label(QStringLiteral("Theme")), _theme_combo);
    _theme_default_btn = sidebar_rows::small_button(QStringLiteral("Set as default"));
    form->addRow(sidebar_rows::row_label(QString()), _theme_default_btn);

    connect(_theme_combo, &QComboBox::currentIndexChanged, this, &ProSidebar::_on_theme_selected);
    connect(_theme_default_btn, &QPushButton::clicked, this, [this] {
        // The default becomes the theme now shown in the list, which the user may have picked a
        // moment ago.
        const QString name = _theme_combo->currentData().toString();
        if (name.isEmpty())
            return;
        _config.set(QStringLiteral("default_theme"), name);
        _mark_default_theme();
    });
}

// Runs when the user picks a theme. An index of -1 or an entry without a name changes nothing.
void ProSidebar::_on_theme_selected(int index)
{
    if (!_theme_combo || index < 0)
        return;
    const QString name = _theme_combo->itemData(index).toString();
    if (name.isEmpty())
        return;
    _apply_theme_accent(name);
    _mark_default_theme();
}

// Puts the star on the default theme's entry. Each text is built afresh from the plain label, so a
// repeated call does not add a second star and the former default loses its own. Changing a text
// leaves the current index alone, so no theme is selected by this.
void ProSidebar::_mark_default_theme()
{
    if (!_theme_combo)
        return;
    const QString default_name = _config.get(QStringLiteral("default_theme")).to_text();
    for (int i = 0; i < _theme_combo->count(); ++i) {
        const QString name = _theme_combo->itemData(i).toString();
        _theme_combo->setItemText(i, theme::theme_label(name) + (name == default_name ? QStringLiteral(" ★")
                                                                                      : QString()));
    }
}

// Brings the unit and theme rows in line with the store. Each row is tested on its own, because it
// is also called from the theme picker's build and either row may not exist yet.
void ProSidebar::_sync_appearance_rows()
{
    if (_temp_unit_combo) {
        // Blocked so that a value coming from the store is not written back to it by the row's
        // handler.
        const QSignalBlocker block(_temp_unit_combo);
        const QString unit = _config.get(QStringLiteral("temp_unit")).to_text();
        _temp_unit_combo->setCurrentIndex(unit.isEmpty() || unit == QLatin1String("C") ? 0 : 1);
    }
    if (_theme_combo) {
        const QSignalBlocker block(_theme_combo);
        QString name = _config.get(QStringLiteral("theme")).to_text();
        if (name.isEmpty())
            name = theme::DEFAULT_THEME_NAME;
        // A theme that is not listed leaves the selection as it is.
        const int at = _theme_combo->findData(name);
        if (at >= 0)
            _theme_combo->setCurrentIndex(at);
        _mark_default_theme();
    }
}

// --- updates ----------------------------------------------------------------------------

void ProSidebar::_inject_update_toggle(QWidget* settings_page)
{
    QFormLayout* form = _pro_section(settings_page, QStringLiteral("UPDATES"));
    if (!form)
        return;
    // The section comes late in the build. Calls that reach the sidebar earlier are covered by the
    // two methods below, which test this pointer.
    _updates = new UpdateSection(this, _config, _services.updates);
    _updates->add_rows(form);
    // A verdict of this run's check, newer than the cache's.
    if (_update_verdict)
        _updates->_render_update_banner(*std::exchange(_update_verdict, std::nullopt));
}

// Before the section exists the verdict is kept, and a newer one replaces it.
// _inject_update_toggle shows it as soon as its rows are there and clears it, so it is shown once.
void ProSidebar::_render_update_banner(const updater::UpdateInfo& info)
{
    if (_updates)
        _updates->_render_update_banner(info);
    else
        _update_verdict = info;
}

void ProSidebar::_refresh_update_status_label()
{
    // There is nothing to keep for later here: before the section exists the call simply has no
    // effect.
    if (_updates)
        _updates->_refresh_update_status_label();
}

// --- the store ---------------------------------------------------------------------------

void ProSidebar::_on_setting_changed(const QString& key)
{
    // Changes can come from the rows themselves or from elsewhere in the program; both end up
    // here. The rows are set with their signals blocked, which ends the circle from row to store
    // and back.
    if (key == QLatin1String("temp_unit") || key == QLatin1String("theme") || key == QLatin1String("default_theme")) {
        _sync_appearance_rows();
    } else if (key == QLatin1String("net_iface")) {
        _sync_interface_row();
    } else if (key == QLatin1String("gpu_backend") || key == QLatin1String("gpu_index")
               || key == QLatin1String("gpu_card")) {
        // If several of the GPU keys change one after the other, the row is synced for each and
        // settles with the last. In between it may show the first GPU for a moment, but nothing is
        // written.
        _sync_gpu_picker();
        // The sensor worker keeps its GPU until the next start.
        if (_gpu_picker_caption) {
            _gpu_picker_caption->setText(QStringLiteral("Restart Zandrel to apply."));
            _gpu_picker_caption->show();
        }
    }
}

// --- reset ----------------------------------------------------------------------------

void ProSidebar::_prepare_reset_dialog(const PremiumDialog& card)
{
    // The core prepares the dialog first; the configured theme is then laid over the result, so
    // what the core adds is covered as well.
    SettingsSidebar::_prepare_reset_dialog(card);
    reskin::theme_dialog(card.dialog, &theme::get_theme(_config.get(QStringLiteral("theme")).to_text()));
}
