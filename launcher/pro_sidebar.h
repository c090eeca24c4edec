#pragma once
// The settings sidebar of the Pro program.
//
// It turns the core sidebar's two pages into one set of tabs (rows that wrap): the core's
// settings page becomes the first tab, "Settings", followed by every Pro
// panel (Health, Sessions, History, Benchmark, FPS, Throttle, Crashes,
// Burn-in, Help). Below the core's settings form it adds the Pro sections
// SENSORS (GPU choice, CPU package power, fan speeds and the CPU fan),
// NETWORK, APPEARANCE (temperature unit, theme), UPDATES (update_section.h)
// and STARTUP, and it re-skins the "Reset to defaults" card for the active
// theme.
//
// The sidebar is an editor: its rows write the settings store (a theme is
// asked for by name, through ActiveTheme), and whatever shows a setting
// follows the store on its own. The rows themselves show what the store
// holds, whoever changed it (a reset too), and the sidebar re-skins itself
// when the active theme changes. It knows nothing of the window.
//
// Everything that reaches the machine (GPU detection, the privileged set-up
// behind the power and fan switches, fan and interface listing, autostart,
// the update feed, the browser) goes through one Services record, so tests
// run it without touching the machine. GUI thread only, but for what may
// wait on a tool or a password (the search for fan drivers, the set-ups
// behind the power and fan switches, the fan driver reload and the forced
// update check): these run off it and report back by value while the
// sidebar lives.
#include "launcher/dashboard_sidebar.h"
#include "launcher/sidebar_rows.h"
#include "launcher/tab_rows.h"
#include "launcher/update_section.h"
#include "zandrel/background.h"
#include "zandrel/first_run.h"
#include "zandrel/settings.h"
#include "zandrel_pro/fan_sensor.h"
#include "zandrel_pro/net_io.h"
#include "zandrel_pro/updater.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BenchmarkPanel;
class CrashPanel;
class HelpPanel;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace reskin {
class StyleStore;
}

namespace pro_sidebar {

// What the sidebar asks of the machine. An empty member counts as "not
// available": false, nothing, an empty list.
struct Services {
    std::function<std::vector<GpuCandidate>()> detect_gpus;
    std::function<void(Config&, const GpuCandidate&)> apply_gpu;

    // A switch backed by a privileged set-up: enable and disable block
    // until the set-up has returned and say whether it succeeded. The
    // sidebar calls them off the GUI thread, and the fan switch's
    // `supported` too (it asks a tool about every hwmon module).
    struct Switch {
        std::function<bool()> supported;
        std::function<bool()> enabled;
        std::function<bool()> enable;
        std::function<bool()> disable;
        // Set up, but working only from the user's next login on (a new
        // group membership).
        std::function<bool()> granted;
    };
    Switch cpu_power;
    // Why the power switch cannot work here, for its caption.
    std::function<QString()> cpu_power_unsupported_reason;
    Switch fan_sensor;
    // Runs off the GUI thread, on the user's request only: reloads the fan
    // drivers (may prompt).
    std::function<bool()> fan_reload;
    std::function<std::vector<fan_sensor::FanReading>()> list_fans;
    std::function<std::optional<fan_sensor::CpuFanSelection>()> cpu_fan;
    std::function<void(const QString& chip, const QString& label)> set_cpu_fan;

    std::function<QStringList()> list_interfaces;

    struct Autostart {
        std::function<bool()> supported;
        std::function<bool()> enabled;
        std::function<bool(bool on)> set_enabled;
    };
    Autostart autostart;

    // The forced update check, the update cache and the browser.
    UpdateSection::Services updates;

    // The real ones: the Pro engines on this machine.
    static Services system();
};

}  // namespace pro_sidebar

class ProSidebar : public SettingsSidebar, public DashboardSidebar {
    Q_OBJECT
    friend class TestProSidebar;
    friend class TestProSidebarTheme;

public:
    ProSidebar(Config& config, SensorWorker* worker, QWidget* parent = nullptr, ProFront* pro = nullptr,
               pro_sidebar::Services services = pro_sidebar::Services::system());
    ~ProSidebar() override;
    // The core's, and frame rates go to the session record from now on.
    void init() override;
    // The current tab's button takes the keyboard: Tab goes on into its
    // page, the arrow keys to the other tabs.
    void take_focus() override;

    // Readings are recorded from the first one, whether or not the
    // Sessions tab has been built: through the tab once it exists, straight
    // into the session tracker before.
    void push_reading(double cpu_t, double gpu_t, double cpu_u, double mem, double gpu_vram) override;

    // DashboardSidebar.
    void _apply_panel_theme(const theme::Theme* theme = nullptr) override;
    void _reposition_panel_divider() override;
    ThrottlePanel* throttle_panel() const override { return _throttle_panel; }
    BurninSettingsPanel* burnin_panel() const override { return _burnin_panel; }
    // Before the tabs are built, the latest verdict is kept and shown when
    // the UPDATES section is built.
    void _render_update_banner(const updater::UpdateInfo& info) override;
    void _refresh_update_status_label() override;
    void when_built(QObject* context, std::function<void()> then) override;

    // Asks for the named theme (the configured one again when absent): the
    // dashboard and this sidebar follow the active theme.
    void _apply_theme_accent(const std::optional<QString>& theme_name = std::nullopt);

    // The Pro tabs (none without the Pro package).
    QTabWidget* pro_tabs() const { return _pro_tabs; }
    // Their buttons, in rows that wrap (none without the Pro package).
    TabRows* tab_rows() const { return _tab_rows; }
    // The UPDATES section (none until built).
    UpdateSection* update_section() const { return _updates; }
    // Whether the fan-driver reload is still running.
    bool fan_reload_running() const { return _fan_reload_running; }

protected:
    void _build_ui() override;
    QWidget* _build_pro_page() override;
    void _finish_build() override;
    // The sidebar in `theme` (the configured one when null): what
    // _apply_panel_theme does once the tabs are built.
    void _skin_panel(const theme::Theme* theme);
    void _prepare_reset_dialog(const PremiumDialog& card) override;

    // The form of a Pro section of the settings page, made on first use
    // below the core's form (sections keep the order of their first use);
    // none when the page has no content layout.
    QFormLayout* _pro_section(QWidget* settings_page, const QString& name);
    void _inject_gpu_picker(QWidget* settings_page);
    void _inject_cpu_power_toggle(QWidget* settings_page);
    void _inject_network_picker(QWidget* settings_page);
    void _inject_display_toggle(QWidget* settings_page);
    void _inject_theme_picker(QWidget* settings_page);
    void _inject_update_toggle(QWidget* settings_page);
    void _inject_autostart_toggle(QWidget* settings_page);

    // Fills the CPU fan selector from the fan list; returns the number of
    // fans found. The note that fan data is missing follows.
    int _fill_fan_selector();
    // Reloads the fan drivers off the GUI thread, then refills the
    // selector; one reload at a time. Only the "Load fan drivers" button
    // starts it: nothing runs as root without the user asking.
    void _start_fan_reload();
    // Runs the privileged set-up `step` of the switch `box` off the GUI
    // thread (it may wait minutes for a password): the switch takes no click
    // and `waiting` shows until it answers; `verdict` then gets its result.
    void _run_root_step(QCheckBox* box, QLabel* waiting, const QString& name, std::function<bool()> step,
                        std::function<void(bool ok)> verdict);
    // The power switch shows on when the counter is readable or granted
    // for the next login; the note says when it waits for that login.
    void _sync_power_switch();
    // A frame-rate sample for the session tracker; a drop it records goes
    // to the FPS tab.
    void _on_fps_for_session(double cur, double avg, double low);

    // A setting changed in the store: the rows that show it follow.
    void _on_setting_changed(const QString& key);
    // The GPU row selects the stored GPU (the first when none matches).
    void _sync_gpu_picker();
    // The interface row selects the stored interface (the first when it is
    // not listed).
    void _sync_interface_row();
    // Each theme's label, with " ★" on the default theme.
    void _mark_default_theme();
    // The theme combo and the temperature unit combo show the stored
    // values (signals blocked).
    void _sync_appearance_rows();
    void _on_theme_selected(int index);

    pro_sidebar::Services _services;

    ThrottlePanel* _throttle_panel = nullptr;
    CrashPanel* _crash_panel = nullptr;
    BenchmarkPanel* _benchmark_panel = nullptr;
    BurninSettingsPanel* _burnin_panel = nullptr;
    HelpPanel* _help_panel = nullptr;

    std::map<QString, QFormLayout*> _pro_sections;
    std::optional<int> _pro_section_cursor;

    std::vector<GpuCandidate> _gpus;  // as detected at build
    QComboBox* _gpu_picker_combo = nullptr;
    QLabel* _gpu_picker_caption = nullptr;
    QComboBox* _temp_unit_combo = nullptr;
    QCheckBox* _cpu_power_checkbox = nullptr;
    QLabel* _cpu_power_note = nullptr;
    QLabel* _cpu_power_wait_note = nullptr;
    QCheckBox* _fan_sensor_checkbox = nullptr;
    QLabel* _fan_wait_note = nullptr;
    QWidget* _fan_selector_row = nullptr;
    QComboBox* _fan_selector = nullptr;
    QLabel* _fan_missing_note = nullptr;
    QWidget* _fan_reload_row = nullptr;
    QPushButton* _fan_reload_btn = nullptr;
    bool _fan_reload_running = false;
    QStringList _interfaces;  // as listed at build
    QComboBox* _net_iface_combo = nullptr;
    QCheckBox* _autostart_checkbox = nullptr;

    // Theme picker and theming.
    QComboBox* _theme_combo = nullptr;
    QPushButton* _theme_default_btn = nullptr;
    std::unique_ptr<reskin::StyleStore> _panel_style_store;
    QPointer<QFrame> _pro_panel_divider;
    QPointer<TabRows> _tab_rows;  // the Pro tabs, in rows that wrap

    UpdateSection* _updates = nullptr;
    std::optional<updater::UpdateInfo> _update_verdict;  // the latest, until the section exists
    // What waits for the tabs' build, each while its context lives.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> _after_build;
    // The tabs and sections are all there (the build may still be making
    // them ready for their first showing).
    bool _tabs_complete = false;

    BackgroundJobs _jobs{this};  // last: goes first
};
