#pragma once
// The core's start-up, its card dialogs and its main window.
#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <QList>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class Config;
class Gauge;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QScreen;
class QThread;
class QTimer;
class QToolButton;
class SensorWorker;
class SettingsSidebar;
class TrayController;
class ProFront;
struct SensorReading;

namespace app {

inline constexpr const char* CORE_VERSION = "1.1.13";

// True when the Pro package is part of the program. The Pro entry sets it
// before calling main(); the core builds and runs with it false.
extern bool PRO;
// The Pro package's handle that the settings panel receives, set by the Pro
// entry with PRO; none in the core alone.
extern ProFront* PRO_FRONT;

// "#1a1a1a" for light backgrounds (0.299 R + 0.587 G + 0.114 B above 140),
// else "#ffffff". A text that is not a colour counts as black.
QColor contrast_color(const QString& hex_bg);

// Start-up: desktop entries, fork to the background, instance lock, Qt
// application, settings, first-run choice, main window, event loop.
// Ends the process; never returns.
[[noreturn]] void main(int argc, char** argv);

// The core's lock file (zandrel.lock in the lock directory).
QString lock_path();

// Forks into the background: the parent leaves with _exit(0), the child
// starts a new session with its standard streams on /dev/null.
void daemonize();

// Button style sheets of the card dialogs.
QString plain_button_style();
QString danger_button_style();

}  // namespace app

// A frameless, translucent, modal dialog whose whole look is its child
// widget `wrap`. Built in two phases: the constructor stores the parent,
// init() builds the card.
class CardDialog : public QDialog {
    Q_OBJECT
public:
    explicit CardDialog(QWidget* parent = nullptr);
    virtual void init();

    QWidget* wrap() const { return _wrap; }

protected:
    QWidget* _wrap = nullptr;
};

class AboutDialog : public CardDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    void init() override;

    QLabel* logo_label() const { return _logo; }

    // The first logo file that exists, or an empty text.
    static QString logo_path();

protected:
    QLabel* _logo = nullptr;
};

class QuitDialog : public CardDialog {
    Q_OBJECT
public:
    explicit QuitDialog(QWidget* parent = nullptr);
    void init() override;

    QPushButton* quit_button() const { return _quit_btn; }
    QPushButton* cancel_button() const { return _cancel_btn; }

protected:
    QPushButton* _quit_btn = nullptr;
    QPushButton* _cancel_btn = nullptr;
};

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
public:
    Zandrel(Config& config, const QIcon& icon);
    // Stops the worker and joins the sensor thread if still running.
    ~Zandrel() override;
    virtual void init();

    void toggle_settings();
    void _restack_overlay();
    int _sidebar_width() const;
    virtual void _open_settings();
    void _close_settings();
    void _on_anim_finished();

    void _on_gpu_ready(bool found, const QString& fan_label);
    virtual void _on_reading(const SensorReading& r);
    void _on_config_changed(const QString& key);

    void _show_about();
    void _confirm_quit();

    // Placement on the panel screen.
    virtual void place_on_screen();
    void _move_to_screen_by_uuid(const QString& target_uuid);
    void _move_to_screen(int idx);
    void _apply_skip_taskbar_pager();
    void _apply_pending_move();
    void _on_screens_settled();

    // Saves the settings, stops the worker (blocking queued call), joins the
    // sensor thread. Safe to call more than once.
    void _shutdown_sensor();

    // Fields that derived windows and their parts read or replace.
    Config& _config;
    QIcon _icon;
    QHBoxLayout* _outer = nullptr;
    GaugeArea* _gauge_area = nullptr;
    Gauge* g_cpu_t = nullptr;
    Gauge* g_cpu_u = nullptr;
    Gauge* g_mem = nullptr;
    Gauge* g_gpu_t = nullptr;
    Gauge* g_fan = nullptr;
    Gauge* g_vram = nullptr;
    QList<Gauge*> _gauges;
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

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
