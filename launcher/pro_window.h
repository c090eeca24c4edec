#pragma once
// The Pro main window: the core window turned into the Pro dashboard.
//
// It keeps all the core window does (frameless, full screen on the panel
// monitor, sensor thread, settings sidebar, gear and close buttons, tray,
// placement) and replaces the core's 2×3 gauge grid by a 2×6 grid: a CPU
// and a GPU identity panel, the five core gauges on show and three more
// (GPU usage, CPU fan, GPU fan), a network panel and a RAM panel, with the
// status band pinned along the bottom edge. Each sensor reading also
// refreshes the gauge area and the band's clock line, so the dashboard wakes
// once a second (a tick at each change of the minute keeps the clock exact
// whatever the poll); the temperature gauges can show °F; Ctrl+Win+←/→ and a tray entry move the window from
// monitor to monitor for the session.
//
// The window shows the settings, it does not take them from the sidebar:
// it follows the store's `changed` (the temperature unit) and the active
// theme's `changed` (gauges, band, buttons, value ink), as the gauge area
// and the sidebar do for their own parts. Each reading goes on to the
// reading pipeline (pro_window_pipeline.h); the services it starts live in
// pro_window_services.h.
//
// Built in two phases like the core window; the start theme is settled in
// the member-initialiser list, before the core sees the configuration.
// Dashboard fields start empty and are checked before use: a reading can
// arrive while the window is still being built.
#include "launcher/fps_strip.h"
#include "launcher/pro_gauge_area.h"
#include "launcher/pro_window_pipeline.h"
#include "launcher/pro_window_services.h"
#include "zandrel/window.h"
#include "zandrel_pro/ui/alert_overlay.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <ctime>
#include <memory>
#include <optional>

class DashboardSidebar;
class QAction;
class DashboardGrid;
class QLabel;
class QMenu;
class QScreen;
class QShortcut;
class QTimer;

namespace theme {
struct Theme;
}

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
// Milliseconds from `epoch_ms` to the next change of the minute (60000 on
// the change itself).
int ms_to_next_minute(qint64 epoch_ms);
// The model name without a leading "<n>th Gen " and trimmed.
QString short_model(const QString& name);

inline const QString TRAY_ACTION_TEXT = QStringLiteral("Move to next screen  Ctrl+Win+→");
inline const QString BAND_TOOL_TIP = QStringLiteral("Ctrl+Win+← / → to switch monitors");

}  // namespace pro_window

class ProWindow : public Zandrel {
    Q_OBJECT
    friend class TestProWindow;
    friend class TestProWindowServices;

public:
    ProWindow(Config& config, const QIcon& icon, ProReaders readers = ProReaders::system());
    ~ProWindow() override;
    void init() override;

    // Switches the temperature gauges between "C" and anything else (°F).
    // Readings keep arriving in °C; the gauges convert at their input.
    void _apply_temp_unit(const QString& unit);
    // The window's part of a theme: the core gauges' gradients, the value
    // ink, the band's colours and the gear and close buttons.
    void _apply_theme(const theme::Theme& theme);
    // The refresh rate of the window's screen, clamped (see refresh_hz).
    double _screen_refresh_hz() const;
    int _strip_height() const;
    // Band height and place, grid bottom margin 16 + band height.
    void _apply_strip_layout();
    // The band's clock line (time, date, theme) in the theme's colour; sets
    // the tick for the next change of the minute. Also run with each
    // reading and each theme. The module rows follow the gauge area's
    // refresh.
    void _tick_idle();
    // What the dashboard shows on `screen` (global coordinates), for the
    // alert pop-ups: values (gauge faces, readings, temperatures, heat
    // bars, the gear and close buttons) and names (section and hardware names, the interface name, the
    // graph, the status band); nothing when it is not shown there.
    alert_overlay::Obstacles _value_rects(const QScreen* screen) const;
    QString _ambient_line() const;
    // Screen-cycling shortcuts, the tray entry and the band's tool tip.
    void _setup_screen_shortcuts();
    // Moves the window to the next (+1) or previous (-1) screen for this
    // session; the configuration is not changed.
    void _cycle_to_screen(int direction);
    // Starts the gauge area's memory inventory.
    void _start_pro_hwinfo();

    // The dashboard's gauge area and status band (none until built).
    ProGaugeArea* pro_gauge_area() const { return _pro_area; }
    FpsStrip* fps_strip() const { return _fps_strip; }

protected:
    // After the core's handling (gauges, sessions), each reading goes to
    // the reading pipeline.
    void _on_reading(const SensorReading& r) override;
    // The core's first reading, the memory inventory and the first module
    // temperatures.
    bool _start_values_in() const override;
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
    // A setting the window shows changed in the store.
    void _on_setting_changed(const QString& key);
    // The sidebar's dashboard side, when the sidebar in place has one.
    DashboardSidebar* _dashboard_sidebar() const;

    ProWindowPipeline _pipeline;

    // Dashboard.
    QPointer<ProGaugeArea> _pro_area;  // also _gauge_area once swapped in
    DashboardGrid* _grid = nullptr;
    QPointer<FpsStrip> _fps_strip;
    QTimer* _idle_timer = nullptr;
    QShortcut* _pro_sc_right = nullptr;
    QShortcut* _pro_sc_left = nullptr;
    QPointer<QAction> _screen_action;
    bool _screen_signal_wired = false;

    // Made once the sidebar and the tray exist; joins its jobs as the
    // window goes.
    std::unique_ptr<ProWindowServices> _services;

private:
    // The identity, RAM and network panels, their widgets into `w`.
    void _build_panels(ProGaugeArea* area, ProGaugeArea::Widgets& w);
    void _build_grid(ProGaugeArea* area);
    void _swap_area(ProGaugeArea* area);

    ProReaders _readers;
    // Widgets made by _build_panels and placed by _build_grid.
    QWidget* _cpu_panel = nullptr;
    QWidget* _gpu_panel = nullptr;
    QWidget* _net_panel = nullptr;
    QWidget* _ram_panel = nullptr;
};
