#pragma once
// Burn-in protection: the scheduler that covers the dashboard's screen with
// a short full-screen animation at a fixed interval, and the factory that
// picks the overlay for an animation (the shader overlay when OpenGL serves,
// else the CPU one). The settings live in burnin_config, the shared window
// life of both overlays in overlay_life.
//
// Everything here runs on the GUI thread.
#include "zandrel/timebase.h"
#include "zandrel_pro/burnin_config.h"
#include "zandrel_pro/overlay_life.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class Config;

namespace burnin {

// No scheduled overlay starts this soon after a change of the screen set.
inline constexpr double TOPOLOGY_SETTLE_SECONDS = 2.0;

// Seconds on a monotonic clock.
using MonotonicClock = timebase::Clock;

// "theme" -> "theme_<theme>" when that is a shader effect, else
// "theme_default"; any other name passes unchanged.
QString resolve_theme_animation(const QString& animation, const QString& theme_name);

// The theme name from the configuration's "theme" value; an empty value, a
// missing configuration or key gives "default".
QString theme_of(const Config* config);

// The overlay for an animation: the shader overlay, drawn by a child
// process, when the effect exists and OpenGL may serve (the child falls
// back to the CPU overlay when it finds no OpenGL 4.1 core), else the CPU
// overlay. Built hidden; the caller invokes show_overlay().
overlay_life::Overlay* make_overlay(QWidget* main_window, const QString& animation, int duration_seconds,
                                    const Config* config = nullptr, const overlay_life::Timings& timings = {});

// The CPU overlay's animation for a setting: the wave for the theme
// effects, else the name itself.
QString cpu_animation(const QString& name);

}  // namespace burnin

// Owns the repeating trigger. A child of the main window; the settings
// panel's config_changed goes to reload, its preview_requested to
// trigger_now.
class BurninScheduler : public QObject {
    Q_OBJECT
public:
    // `main_window` is the window whose screen the overlays cover and whose
    // visibility gates the schedule; `config` gives the theme name (may be
    // null: "default").
    explicit BurninScheduler(QWidget* main_window, const Config* config = nullptr,
                             burnin::MonotonicClock clock = timebase::monotonic_seconds,
                             int ms_per_minute = 60000);

    const BurninConfig& config() const { return _cfg; }
    const QTimer& timer() const { return *_timer; }
    // The last overlay shown, while it exists.
    QWidget* current_overlay() const { return _overlay_widget.data(); }
    void set_overlay_timings(const overlay_life::Timings& t) { _timings = t; }

public slots:
    void reload();
    // The preview: an overlay from the current settings, shown at once
    // whatever the window's state.
    overlay_life::Overlay* trigger_now();

private slots:
    void _note_topology_change();
    void _trigger();

private:
    friend class TestBurnin;

    overlay_life::Overlay* _show_new();

    QPointer<QWidget> _main_window;
    const Config* _config_store;
    burnin::MonotonicClock _clock;
    int _ms_per_minute;
    overlay_life::Timings _timings;
    BurninConfig _cfg;
    QTimer* _timer = nullptr;
    double _last_topology_change;
    QPointer<QWidget> _overlay_widget;  // the last overlay, null once it is deleted
};
