#pragma once
// The settings sidebar of the Pro program.
//
// It turns the core sidebar's two pages into one row of tabs: the core's
// settings page becomes the first tab, "Settings", followed by every Pro
// panel (Health, Sessions, History, Benchmark, FPS, Throttle, Crashes,
// Burn-in, Help). Below the core's settings form it adds the Pro sections
// SENSORS (GPU choice, CPU package power, fan speeds and the CPU fan),
// NETWORK, APPEARANCE (temperature unit, theme), UPDATES and STARTUP, and it
// re-skins the "Reset to defaults" card for the active theme.
//
// It also carries the theme code of the whole dashboard (pro_sidebar_theme.cpp):
// applying a theme to the window's gauges, band and buttons and to the
// sidebar itself, the accent strip on its left edge, and the update banner,
// status line and "Check now".
//
// Everything that reaches the machine (GPU detection, the privileged set-up
// behind the power and fan switches, fan and interface listing, autostart,
// the update feed, the browser) goes through one Services record, so tests
// run it without touching the machine. GUI thread only, but for the fan
// driver reload and the forced update check, which run on detached threads
// that hold only copies and report back by value.
#include "launcher/dashboard_sidebar.h"
#include "zandrel/first_run.h"
#include "zandrel/settings.h"
#include "zandrel_pro/fan_sensor.h"
#include "zandrel_pro/net_io.h"
#include "zandrel_pro/updater.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BenchmarkPanel;
class CrashPanel;
class HelpPanel;
class ProWindow;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace reskin {
class StyleStore;
}

namespace pro_sidebar {

// The fixed width of every label in the left column of the settings forms,
// so the core's rows and the Pro rows line up.
inline constexpr int SETTINGS_LABEL_W = 160;

// What the sidebar asks of the machine. An empty member counts as "not
// available": false, nothing, an empty list.
struct Services {
    std::function<std::vector<GpuCandidate>()> detect_gpus;
    std::function<void(Config&, const GpuCandidate&)> apply_gpu;

    // A switch backed by a privileged set-up: enable and disable block
    // until the set-up has returned and say whether it succeeded.
    struct Switch {
        std::function<bool()> supported;
        std::function<bool()> enabled;
        std::function<bool()> enable;
        std::function<bool()> disable;
    };
    Switch cpu_power;
    Switch fan_sensor;
    // Runs on a thread of its own: reloads the fan drivers (may prompt).
    std::function<bool()> fan_reload;
    std::function<std::vector<fan_sensor::FanReading>()> list_fans;
    std::function<std::optional<fan_sensor::CpuFanSelection>()> cpu_fan;
    std::function<void(const QString& chip, const QString& label)> set_cpu_fan;

    std::function<QStringList()> list_interfaces;
    std::function<std::unique_ptr<net_io::NetSampler>()> make_sampler;

    struct Autostart {
        std::function<bool()> supported;
        std::function<bool()> enabled;
        std::function<bool(bool on)> set_enabled;
    };
    Autostart autostart;

    // The forced update check; runs on a thread of its own.
    std::function<updater::UpdateInfo()> check_for_update;
    // The verdict and time of the update cache, without the network.
    std::function<std::optional<std::pair<updater::UpdateInfo, double>>()> read_cached_check;
    // Opens a link in the browser.
    std::function<bool(QWidget* parent, const QString& url)> open_url;

    // The real ones: the Pro engines on this machine.
    static Services system();
};

// The banner's rich text for a verdict of kind "security", "major" or
// "patch"; the version is escaped, the link escaped with its quotes.
QString banner_html(const updater::UpdateInfo& info);
// The result dialog's message for a verdict (plain text).
QString update_message(const updater::UpdateInfo& info);
// The status line for the update cache's verdict and time, or for none.
QString status_line(const std::optional<std::pair<updater::UpdateInfo, double>>& cached);

}  // namespace pro_sidebar

class ProSidebar : public SettingsSidebar, public DashboardSidebar {
    Q_OBJECT
    friend class TestProSidebar;
    friend class TestProSidebarTheme;

public:
    ProSidebar(Config& config, SensorWorker* worker, QWidget* parent = nullptr, ProFront* pro = nullptr,
               pro_sidebar::Services services = pro_sidebar::Services::system());
    ~ProSidebar() override;

    // DashboardSidebar (theme code in pro_sidebar_theme.cpp).
    void _apply_theme_accent(const std::optional<QString>& theme_name = std::nullopt) override;
    void _apply_panel_theme(const theme::Theme* theme = nullptr) override;
    void _reposition_panel_divider() override;
    ThrottlePanel* throttle_panel() const override { return _throttle_panel; }
    BurninSettingsPanel* burnin_panel() const override { return _burnin_panel; }
    void _render_update_banner(const updater::UpdateInfo& info) override;
    void _refresh_update_status_label() override;

    // The Pro tabs (none without the Pro package).
    QTabWidget* pro_tabs() const { return _pro_tabs; }

protected:
    void _build_ui() override;
    QWidget* _build_pro_page() override;
    void _reset() override;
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
    // fans found.
    int _fill_fan_selector();
    // Starts the one fan-driver reload and the timer that waits for it.
    void _start_fan_reload();
    // A frame-rate sample for the session tracker; a drop it records goes
    // to the FPS tab.
    void _on_fps_for_session(double cur, double avg, double low);

    // The theme applied to the dashboard and the sidebar.
    void _apply_theme(const theme::Theme& theme);
    // The four palette colours of the theme into the configuration; a
    // colour the configuration would refuse at its next load (anything but
    // "#rrggbb") is left out.
    void _write_palette(const theme::Theme& theme);
    // Each theme's label, with " ★" on the default theme.
    void _mark_default_theme();
    // The theme combo and the temperature unit combo show the stored
    // values (signals blocked).
    void _sync_appearance_rows();
    void _on_theme_selected(int index);

    void _open_update_link(const QString& href);
    void _check_for_update_now();
    void _apply_manual_update_result(const updater::UpdateInfo& info);
    void _show_update_result_dialog(const updater::UpdateInfo& info);

    // The main window when it is the Pro one.
    ProWindow* _pro_window() const;

    // The rows' widgets in the default look.
    static QLabel* _row_label(const QString& text);
    static QCheckBox* _check_box(const QString& text);
    static QLabel* _caption(const QString& text);
    static QComboBox* _combo();
    static QPushButton* _small_button(const QString& text);

    pro_sidebar::Services _services;

    ThrottlePanel* _throttle_panel = nullptr;
    CrashPanel* _crash_panel = nullptr;
    BenchmarkPanel* _benchmark_panel = nullptr;
    BurninSettingsPanel* _burnin_panel = nullptr;
    HelpPanel* _help_panel = nullptr;

    std::map<QString, QFormLayout*> _pro_sections;
    std::optional<int> _pro_section_cursor;

    QComboBox* _gpu_picker_combo = nullptr;
    QLabel* _gpu_picker_caption = nullptr;
    QComboBox* _temp_unit_combo = nullptr;
    QCheckBox* _cpu_power_checkbox = nullptr;
    QCheckBox* _fan_sensor_checkbox = nullptr;
    QWidget* _fan_selector_row = nullptr;
    QComboBox* _fan_selector = nullptr;
    QComboBox* _net_iface_combo = nullptr;
    QCheckBox* _autostart_checkbox = nullptr;
    // Made only when a fan-driver reload was started; the reload thread
    // sets the flag, which it shares with the sidebar.
    QTimer* _fan_reload_timer = nullptr;
    std::shared_ptr<std::atomic_bool> _fan_reload_done;

    // Theme picker and theming.
    QComboBox* _theme_combo = nullptr;
    QPushButton* _theme_default_btn = nullptr;
    std::unique_ptr<reskin::StyleStore> _panel_style_store;
    QPointer<QFrame> _pro_panel_divider;

    // UPDATES.
    QLabel* _update_banner = nullptr;
    std::optional<updater::UpdateInfo> _update_banner_info;
    QCheckBox* _update_checkbox = nullptr;
    QLabel* _update_status_label = nullptr;
    QPushButton* _update_check_btn = nullptr;

    // Set when the reset card was accepted.
    bool _reset_accepted = false;
};
