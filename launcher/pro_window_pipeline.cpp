/*
 * Sends each sensor reading through three guarded steps in a fixed order: crash box, temperature
 * alerts, throttle check. The throttle step does not use the reading; it asks its own source for
 * the state, then hands that to the tab, the alert overlay and, if due, a pop-up. The last state,
 * the last pop-up time and the failures already logged carry over from one reading to the next.
 */
#include "launcher/pro_window_pipeline.h"

#include "zandrel/logging.h"
#include "zandrel/sensor.h"
#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/ui/alert_overlay.h"
#include "zandrel_pro/ui/throttle_panel.h"

#include <exception>
#include <typeinfo>

namespace {

ZANDREL_LOG_CATEGORY(lcPipeline, "zandrel.pro.pipeline")

}  // namespace

namespace pro_window {

alert::AlertMessage throttle_message(const throttle::ThrottleState& state)
{
    alert::AlertMessage m;
    m.sensor = QStringLiteral("throttle");
    m.text = QStringLiteral("GPU throttling: ") + state.summary;
    m.value = 0.0;
    m.severity = state.severity() == QLatin1String("crit") ? alert::Severity::CRIT : alert::Severity::WARN;
    return m;
}

}  // namespace pro_window

PipelineSources PipelineSources::system()
{
    PipelineSources s;
    s.throttle_state = [] { return throttle::detect(0); };
    s.monotonic = timebase::monotonic_seconds;
    return s;
}

ProWindowPipeline::ProWindowPipeline(PipelineSources sources) : _sources(std::move(sources)) {}

template <class Step>
void ProWindowPipeline::_guarded(const char* step, Step&& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        _log_once(step, QString::fromLatin1(typeid(e).name()), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        _log_once(step, QStringLiteral("unknown"), QStringLiteral("not a standard exception"));
    }
}

// The set's insert doubles as the test: it reports false when this step and kind are already
// there.
void ProWindowPipeline::_log_once(const char* step, const QString& kind, const QString& what)
{
    // The kind is the exception's type: its text may change from one
    // reading to the next (a value, a device), its type does not.
    if (!_logged.insert(QLatin1String(step) + QStringLiteral(": ") + kind).second)
        return;
    qCWarning(lcPipeline).noquote() << "reading step" << step << "failed:" << what
                                    << "(further failures of this kind are not logged)";
}

void ProWindowPipeline::_on_reading(const SensorReading& r, QScreen* screen, ThrottlePanel* throttle)
{
    _guarded("crash box", [&] {
        CrashBlackBox& box = _sources.crash_box ? *_sources.crash_box : CrashBlackBox::instance();
        box.push(r.cpu_t, r.gpu_t, r.cpu_u, r.mem, r.gpu_vram);
    });
    _guarded("alerts", [&] { alert_overlay::process_reading(_alert_manager, r, screen); });
    _guarded("throttle", [&] { _check_throttle(screen, throttle); });
}

void ProWindowPipeline::_check_throttle(QScreen* screen, ThrottlePanel* throttle)
{
    // Calling an empty std::function would throw, so without a source the step ends here and the
    // last state stays as it was.
    if (!_sources.throttle_state)
        return;
    const throttle::ThrottleState state = _sources.throttle_state();
    _last_throttle_state = state;
    if (throttle)
        throttle->update_state(state);
    // Comes before the early return so that the end of throttling is passed on too.
    alert_overlay::sync_throttle_state(state.throttling);
    if (!state.throttling)
        return;
    const double now = _sources.monotonic ? _sources.monotonic() : timebase::monotonic_seconds();
    // After a pop-up at 1000 s, one at 1119 s is held back and one at 1120 s is shown. The time is
    // not cleared when throttling stops, so a new spell within the spacing waits too.
    if (_throttle_alert_at && now - *_throttle_alert_at < pro_window::THROTTLE_ALERT_SPACING_S)
        return;
    // Set before the call, so a pop-up that throws also uses up the spacing.
    _throttle_alert_at = now;
    AlertOverlay::show_alert(pro_window::throttle_message(state), screen);
}
