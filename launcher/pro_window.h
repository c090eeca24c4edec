#pragma once
// The Pro main window: the core window turned into the Pro dashboard.
//
// It keeps all the core window does (frameless, full screen on the panel
// monitor, sensor thread, settings sidebar, gear and close buttons, tray,
// placement) and replaces the core's 2×3 gauge grid by a 2×6 grid: a CPU
// and a GPU identity panel, the five core gauges on show and three more
// (GPU usage, CPU fan, GPU fan), a network panel and a RAM panel, with the
// status band pinned along the bottom edge. A one-second idle tick keeps
// the band's clock line and the DIMM temperatures current; the temperature
// gauges can show °F; Ctrl+Win+←/→ and a tray entry move the window from
// monitor to monitor for the session.
//
// Built in two phases like the core window; the start theme is settled in
// the member-initialiser list, before the core sees the configuration.
// The fields of the reading pipeline and the background services start
// empty and are checked before use: a reading can arrive while the window
// is still being built.
#include "launcher/fps_strip.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_window_services.h"
#include "zandrel/timebase.h"
#include "zandrel/window.h"
#include "zandrel_pro/alert.h"
#include "zandrel_pro/throttle.h"
#include "zandrel_pro/updater.h"

#include <QPointer>
#include <QString>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

class BurninScheduler;
class CrashBlackBox;
class DashboardSidebar;
class FreezeWatchdog;
class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QShortcut;
class QTimer;

namespace pro_window {

// The one-time default-theme migration, then the start theme: a
// configured default_theme other than the theme becomes the theme, with its
// four palette colours. Returns `config`.
Config& prepare_start_theme(Config& config);

// The band height for a window of this height: 44 below 600 px, else 60.
int strip_height(int window_height);
// The refresh rate used as the frame-rate ceiling: the screen's rate, or
// 60 when there is none, it is not a number or it is below 24 Hz.
double refresh_hz(std::optional<double> screen_rate);
// The screen index `direction` steps from `current`, wrapping round.
int cycle_index(int current, int direction, int count);
// Puts a separator and `action` before `quit` when the menu holds it,
// else at the end of the menu.
void add_before_quit(QMenu* menu, QAction* quit, QAction* action);
// "%H:%M  |  %a %d %b %Y" of the local time, then "  |  " and the theme's
// label in light weight when a theme name is given.
QString ambient_line(const std::tm& local, const QString& theme_name);
// The model name without a leading "<n>th Gen " and trimmed.
QString short_model(const QString& name);

// Throttle pop-ups come at most this often while the GPU keeps throttling.
inline constexpr double THROTTLE_ALERT_SPACING_S = 120.0;
// The throttle pop-up for a state: "GPU throttling: <summary>", CRIT when
// the state's severity is "crit", else WARN.
alert::AlertMessage throttle_message(const throttle::ThrottleState& state);

inline const QString TRAY_ACTION_TEXT = QStringLiteral("Move to next screen  Ctrl+Win+→");
inline const QString BAND_TOOL_TIP = QStringLiteral("Ctrl+Win+← / → to switch monitors");

}  // namespace pro_window

// What the reading pipeline takes from outside the window: GPU 0's throttle
// state, the monotonic clock (seconds) that spaces the throttle pop-ups and
// the crash box the readings go to. Tests hand in their own.
struct PipelineSources {
    std::function<throttle::ThrottleState()> throttle_state;
    timebase::Clock monotonic;
    CrashBlackBox* crash_box = nullptr;  // none: the process's box

    static PipelineSources system();
};

class ProWindow : public Zandrel {
    Q_OBJECT
    friend class ProSidebar;
    friend class TestProWindow;
    friend class TestProWindowServices;

public:
    ProWindow(Config& config, const QIcon& icon, ProReaders readers = ProReaders::system());
    ~ProWindow() override;
    void init() override;

    // Switches the temperature gauges between "C" and anything else (°F).
    // Readings keep arriving in °C; the gauges convert at their input.
    void _apply_temp_unit(const QString& unit);
    // The refresh rate of the window's screen, clamped (see refresh_hz).
    double _screen_refresh_hz() const;
    int _strip_height() const;
    // Band height and place, grid bottom margin 16 + band height.
    void _apply_strip_layout();
    // The one-second tick: ambient line and DIMM temperatures.
    void _tick_idle();
    QString _ambient_line() const;
    // Screen-cycling shortcuts, the tray entry and the band's tool tip.
    void _setup_screen_shortcuts();
    // Moves the window to the next (+1) or previous (-1) screen for this
    // session; the configuration is not changed.
    void _cycle_to_screen(int direction);
    // Starts the gauge area's RAM probe.
    void _start_pro_hwinfo();

    // Background services (pro_window_services.cpp).
    // One update check now on a thread of its own, and the next in 24 h
    // whatever the setting says.
    void _start_update_check();
    // The latest verdict into the sidebar's banner and the tray (GUI thread).
    void _apply_update_banner();
    void _apply_tray_update_marker(const updater::UpdateInfo& info);
    // SIGTERM and SIGINT: the pending settings saved, the crash box
    // disarmed, the event loop ended with status 0.
    void _install_graceful_shutdown();

    // The dashboard's gauge area and status band (none until built).
    ProGaugeArea* pro_gauge_area() const { return _pro_area; }
    FpsStrip* fps_strip() const { return _fps_strip; }

protected:
    // After the core's handling (gauges, sessions), each reading goes to the
    // crash box, the temperature alerts and the throttle check, each step
    // on its own: one that fails keeps none of the others from running.
    void _on_reading(const SensorReading& r) override;
    // The throttle step: the state to the Throttle tab and the alarm, and
    // while throttling a pop-up at most every THROTTLE_ALERT_SPACING_S.
    void _check_throttle();
    // Frame rates of the sidebar's FPS worker, and their end.
    void _on_fps_updated(double cur, double avg, double low);
    void _on_fps_lost();
    // Connects the sidebar's FPS worker, when it has one, to the two slots
    // above (queued: the worker emits on its own thread).
    void _wire_fps_worker();
    // The screen the window is on (the primary one before it has a window).
    QScreen* _current_screen() const;

    void _open_settings() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void _wire_screen_signal();
    void _on_screen_changed(QScreen* screen);
    // The sidebar's theme code, when the sidebar in place has it.
    DashboardSidebar* _dashboard_sidebar() const;

    // Reading pipeline.
    alert::AlertManager _alert_manager;
    std::optional<double> _throttle_alert_at;  // monotonic; none: never
    PipelineSources _pipeline = PipelineSources::system();

    // Dashboard.
    QPointer<ProGaugeArea> _pro_area;  // also _gauge_area once swapped in
    QGridLayout* _grid = nullptr;
    QPointer<FpsStrip> _fps_strip;
    QTimer* _idle_timer = nullptr;
    QShortcut* _pro_sc_right = nullptr;
    QShortcut* _pro_sc_left = nullptr;
    QPointer<QAction> _screen_action;
    bool _screen_signal_wired = false;

    // Background services.
    // Burn-in, the freeze watchdog, the burn-in tab's wiring, signals,
    // desktop sync, the capture refresh and the timed notices, in that order.
    void _start_services();
    void _on_termination_signal(int signo);
    QPointer<BurninScheduler> _burnin;
    std::unique_ptr<FreezeWatchdog> _freeze_watchdog;
    std::optional<updater::UpdateInfo> _pending_update_info;  // GUI thread only
    QTimer* _update_timer = nullptr;                          // the 24 h re-check
    pro_services::WindowLink _update_link{this};

private:
    void _build_panels(ProGaugeArea* area);
    void _build_grid(ProGaugeArea* area);
    void _swap_area(ProGaugeArea* area);

    ProReaders _readers;
    // Widgets made by _build_panels and placed by _build_grid.
    QWidget* _cpu_panel = nullptr;
    QWidget* _gpu_panel = nullptr;
    QWidget* _net_panel = nullptr;
    QWidget* _ram_panel = nullptr;
};
