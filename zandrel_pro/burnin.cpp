/*
 * Shows full-screen overlays at a repeating interval or on demand, and decides which kind of
 * overlay serves an animation name. A timer tick goes through _trigger(), which drops it shortly
 * after a screen change, while the window is out of view or while an overlay still shows;
 * trigger_now() skips these checks. Both end in _show_new(), which builds the overlay through
 * make_overlay() and shows it. The settings are a copy in _cfg, so a changed file takes effect
 * only after reload().
 */
#include "zandrel_pro/burnin.h"

#include "zandrel/config.h"
#include "zandrel/logging.h"
#include "zandrel_pro/burnin_overlay.h"
#include "zandrel_pro/shader_overlay.h"
#include "zandrel_pro/shader_overlay_process.h"

#include <QGuiApplication>
#include <QScreen>

#include <limits>

ZANDREL_LOG_CATEGORY(lcBurnin, "zandrel.pro.burnin")

namespace burnin {

QString resolve_theme_animation(const QString& animation, const QString& theme_name)
{
    if (animation != QLatin1String("theme"))
        return animation;
    const QString effect = QStringLiteral("theme_") + theme_name;
    if (shader_overlay::EFFECTS().contains(effect))
        return effect;
    return QStringLiteral("theme_default");
}

QString theme_of(const Config* config)
{
    const QString key = QStringLiteral("theme");
    if (!config || !DEFAULTS.contains(key))
        return QStringLiteral("default");
    const QString name = config->get(key).to_text();
    return name.isEmpty() ? QStringLiteral("default") : name;
}

overlay_life::Overlay* make_overlay(QWidget* main_window, const QString& animation, int duration_seconds,
                                    const Config* config, const overlay_life::Timings& timings)
{
    QString name = animation;
    if (name == QLatin1String("theme"))
        name = resolve_theme_animation(name, theme_of(config));
    // The shader overlay runs in a child process, which makes the OpenGL
    // context and finds out whether OpenGL serves; this program never
    // loads the driver (see shader_overlay_process.h).
    // The CPU overlay, also in the child's place when the child finds no
    // OpenGL.
    const QPointer<QWidget> window(main_window);
    // Captures by value because the call can come after make_overlay() has returned; the QPointer
    // turns null if the main window is deleted before then.
    const auto cpu_overlay = [window, name, duration_seconds, timings]() -> overlay_life::Overlay* {
        return new BurninOverlay(window, cpu_animation(name), duration_seconds, timings);
    };
    if (shader_overlay::EFFECTS().contains(name) && shader_overlay_process::may_have_opengl()) {
        try {
            return new ShaderOverlayProcess(main_window, name, duration_seconds, cpu_overlay);
        } catch (const std::exception& e) {
            // The exception ends here, so control falls through to the CPU overlay and the caller
            // still gets one.
            qCWarning(lcBurnin) << "shader overlay unavailable:" << e.what();
        }
    }
    return cpu_overlay();
}

QString cpu_animation(const QString& name)
{
    // BurninOverlay has no branch for theme effects and would draw the matrix for them.
    return name.startsWith(QLatin1String("theme")) ? QStringLiteral("wave") : name;
}

}  // namespace burnin

// The last screen change starts at minus infinity, so the settle check in _trigger() passes until
// a screen signal arrives.
BurninScheduler::BurninScheduler(QWidget* main_window, const Config* config, burnin::MonotonicClock clock,
                                 int ms_per_minute)
    : QObject(main_window),
      _main_window(main_window),
      _config_store(config),
      _clock(std::move(clock)),
      _ms_per_minute(ms_per_minute),
      _cfg(BurninConfig::load()),
      _last_topology_change(-std::numeric_limits<double>::infinity())
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, &BurninScheduler::_note_topology_change);
        connect(app, &QGuiApplication::screenRemoved, this, &BurninScheduler::_note_topology_change);
        connect(app, &QGuiApplication::primaryScreenChanged, this, &BurninScheduler::_note_topology_change);
    }
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &BurninScheduler::_trigger);
    // Comes last because reload() uses _timer.
    reload();
}

void BurninScheduler::reload()
{
    _cfg = BurninConfig::load();
    // Stopping first leaves no timer running when the settings are disabled. When enabled, the
    // full interval starts again: 20 minutes at 60000 ms each is 1200000 ms.
    _timer->stop();
    if (_cfg.enabled) {
        _timer->setInterval(_cfg.interval_ms(_ms_per_minute));
        _timer->start();
    }
}

void BurninScheduler::_note_topology_change()
{
    _last_topology_change = _clock();
}

void BurninScheduler::_trigger()
{
    // The tick is dropped, not postponed; the next chance comes one interval later.
    if (_clock() - _last_topology_change < burnin::TOPOLOGY_SETTLE_SECONDS)
        return;
    if (!_main_window || !_main_window->isVisible() || _main_window->isMinimized())
        return;
    // Keeps scheduled overlays from stacking up: at the shortest interval, 0.05 minutes or 3 s, an
    // 8 s overlay is still up at the next tick.
    if (_overlay_widget && _overlay_widget->isVisible())
        return;
    _show_new();
}

overlay_life::Overlay* BurninScheduler::trigger_now()
{
    return _show_new();
}

overlay_life::Overlay* BurninScheduler::_show_new()
{
    overlay_life::Overlay* ov = burnin::make_overlay(_main_window, _cfg.animation, _cfg.duration_seconds,
                                               _config_store, _timings);
    _overlay_widget = ov->widget();
    ov->show_overlay();
    return ov;
}
