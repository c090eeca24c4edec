#pragma once
// The core's main window `Zandrel` and its gauge area: six gauges in two
// rows fed by the sensor worker, the settings and close buttons, the
// slide-in settings panel and the tray icon, full screen on the panel
// monitor.
#include "zandrel/background.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Config;
class Gauge;
class QHBoxLayout;
class QPropertyAnimation;
class QScreen;
class QThread;
class QTimer;
class QToolButton;
class SensorWorker;
class SettingsSidebar;
class TrayController;
struct SensorReading;

// The window's gauge area: paints the background and the CPU and GPU row
// markers; the main window puts the gauges into it.
class GaugeArea : public QWidget {
    Q_OBJECT
public:
    explicit GaugeArea(Config& config, QWidget* parent = nullptr);
    virtual void init();

protected:
    void paintEvent(QPaintEvent* event) override;

    Config& _config;
};

// The core's main window: six gauges in two rows fed by the sensor worker,
// the settings and close buttons, the slide-in settings panel and the tray
// icon, full screen on the panel monitor.
//
// Built in two phases (constructor stores, init() builds), so a derived
// window can run steps of its own around the core's and its overrides of
// the virtual operations are reached from the start.
class Zandrel : public QWidget {
    Q_OBJECT
    friend class TestMainWindow;

public:
    Zandrel(Config& config, const QIcon& icon);
    // Joins the window's threads (_join_threads) before its parts go.
    ~Zandrel() override;
    virtual void init();

    // Opens the settings panel, or closes it when open (Ctrl+, and the gear).
    void toggle_settings();
    // Shows the window and puts it full screen on its configured monitor.
    // The first move of a run waits, beyond its own 300 ms, until the
    // start's first values are in (_start_values_in), at most
    // START_VALUES_WAIT_MS more: the first frame at full size shows every
    // value, not one a moment later that fills them in.
    virtual void place_on_screen();
    static constexpr int START_VALUES_WAIT_MS = 700;
    // The About card, centred on the window (also the tray's About and the
    // Pro status band's logo).
    void _show_about();

    // The settings store the window was built with.
    Config& config() const { return _config; }

protected:
    // The settings panel's slide.
    virtual void _open_settings();
    void _close_settings();
    void _on_anim_finished();
    // Sidebar, gear button, close button: the buttons stay on top.
    void _restack_overlay();
    // max(SIDEBAR_W, width / 2)
    int _sidebar_width() const;

    void resizeEvent(QResizeEvent* event) override;
    // Tab and Shift+Tab go through the open panel's controls in reading
    // order (focus_order.h); Enter acts on the focused button or list;
    // Escape closes the panel once nothing inside took it.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Readings and settings.
    virtual void _on_reading(const SensorReading& r);
    void _on_gpu_ready(bool found, const QString& fan_label);
    void _on_config_changed(const QString& key);

    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // The Quit card and its path (also the tray's Quit).
    void _confirm_quit();
    // Asks the sensor worker to stop on its thread and the thread to end,
    // without waiting; the thread, or null when none runs.
    QThread* _ask_sensor_to_stop();
    // Stops the worker on its thread, ends the thread and joins it, waiting
    // at most SENSOR_JOIN_MS; a thread that is still running then is let go
    // (never destroyed, so Qt does not abort). Safe to call more than once.
    void _shutdown_sensor();
    // Every thread the window owns (the sensor thread and any QThread among
    // its descendants, such as the FPS worker; one-shot jobs are joined by
    // their owners' BackgroundJobs) is asked to end first, then all are
    // joined once, within THREAD_JOIN_MS; one still running after that is
    // let go.
    void _join_threads();
    // After the move to full size, the settings panel's build in slices
    // starts this much later.
    static constexpr int SIDEBAR_BUILD_DELAY_MS = 1000;
    static constexpr int SENSOR_JOIN_MS = 2000;
    static constexpr int THREAD_JOIN_MS = 2000;

    // Placement on the panel screen.
    void _move_to_screen_by_uuid(const QString& target_uuid);
    // Moves to screen `idx` (clamped to the screen list); the Pro screen
    // cycling uses it too.
    void _move_to_screen(int idx);
    void _apply_skip_taskbar_pager();
    void _apply_pending_move();
    void _on_screens_settled();
    // Whether every value the start reads has arrived: for the core window
    // the first reading (its gauges then show it at once, not gliding up
    // from the bottom of the scale).
    virtual bool _start_values_in() const;
    // One of them arrived: a first move waiting for them goes on.
    void _start_values_arrived();
    bool _first_reading_in = false;
    int _start_values_wait_ms = START_VALUES_WAIT_MS;

    // State that derived windows and their parts read or replace.
    Config& _config;
    QIcon _icon;
    QHBoxLayout* _outer = nullptr;  // _gauge_area is item 0, stretch 1
    GaugeArea* _gauge_area = nullptr;
    Gauge* g_cpu_t = nullptr;
    Gauge* g_cpu_u = nullptr;
    Gauge* g_mem = nullptr;
    Gauge* g_gpu_t = nullptr;
    Gauge* g_fan = nullptr;
    Gauge* g_vram = nullptr;
    QList<Gauge*> _gauges;  // the six, in the order above
    QThread* _thread = nullptr;
    QPointer<SensorWorker> _worker;
    SettingsSidebar* _sidebar = nullptr;
    QToolButton* _gear_btn = nullptr;
    QToolButton* _close_btn = nullptr;
    std::unique_ptr<TrayController> _tray;
    QPropertyAnimation* _anim = nullptr;
    bool _sidebar_open = false;

    QPointer<QScreen> _pending_target_screen;
    std::optional<QRect> _pending_target_geo;
    int _move_generation = 0;
    QTimer* _screens_settle_timer = nullptr;

private:
    // Runs `step` once the start's values are in or the wait for them is
    // over; at once from then on.
    void _after_start_values(std::function<void()> step);
    void _open_start_gate();
    bool _start_gate_open = false;
    std::function<void()> _waiting_for_values;
    QTimer* _start_gate_timer = nullptr;

protected:
    // The taskbar hint's wmctrl call (off the GUI thread; nothing comes
    // back).
    BackgroundJobs _jobs{this};  // last: goes first
};
