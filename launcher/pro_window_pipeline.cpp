// The Pro window's reading pipeline: what follows each sensor reading after
// the core's gauges and sessions (crash box, temperature alerts, GPU
// throttling) and the frame rates on the status band.
#include "launcher/pro_window.h"

#include "launcher/dashboard_sidebar.h"
#include "launcher/fps_strip.h"
#include "zandrel/pro_front.h"
#include "zandrel/sensor.h"
#include "zandrel/settings.h"
#include "zandrel_pro/crash_box.h"
#include "zandrel_pro/ui/alert_overlay.h"
#include "zandrel_pro/ui/fps_panel.h"
#include "zandrel_pro/ui/throttle_panel.h"

namespace {

// Runs one step of the pipeline; whatever goes wrong in it stays there, and
// the next reading tries again.
template <class Step>
void guarded(Step&& step)
{
    try {
        step();
    } catch (...) {
    }
}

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

void ProWindow::_on_reading(const SensorReading& r)
{
    Zandrel::_on_reading(r);

    guarded([&] {
        CrashBlackBox& box = _pipeline.crash_box ? *_pipeline.crash_box : CrashBlackBox::instance();
        box.push(r.cpu_t, r.gpu_t, r.cpu_u, r.mem, r.gpu_vram);
    });
    guarded([&] { alert_overlay::process_reading(_alert_manager, r, _current_screen()); });
    guarded([&] { _check_throttle(); });
}

void ProWindow::_check_throttle()
{
    if (!_pipeline.throttle_state)
        return;
    const throttle::ThrottleState state = _pipeline.throttle_state();
    if (DashboardSidebar* sb = _dashboard_sidebar())
        if (ThrottlePanel* panel = sb->throttle_panel())
            panel->update_state(state);
    alert_overlay::sync_throttle_state(state.throttling);
    if (!state.throttling)
        return;
    const double now = _pipeline.monotonic ? _pipeline.monotonic() : timebase::monotonic_seconds();
    if (_throttle_alert_at && now - *_throttle_alert_at < pro_window::THROTTLE_ALERT_SPACING_S)
        return;
    _throttle_alert_at = now;
    AlertOverlay::show_alert(pro_window::throttle_message(state), _current_screen());
}

// --- frame rates ------------------------------------------------------------------

void ProWindow::_wire_fps_worker()
{
    FpsWorkerBase* worker = _sidebar ? _sidebar->fps_worker() : nullptr;
    if (!worker)
        return;
    connect(worker, &FpsWorkerBase::fps_updated, this, &ProWindow::_on_fps_updated, Qt::QueuedConnection);
    connect(worker, &FpsWorkerBase::connection_lost, this, &ProWindow::_on_fps_lost, Qt::QueuedConnection);
}

void ProWindow::_on_fps_updated(double cur, double avg, double low)
{
    if (auto* panel = qobject_cast<FpsPanel*>(_sidebar ? _sidebar->fps_panel() : nullptr))
        panel->note_fps_received();
    if (!_fps_strip)
        return;
    // Read at every sample: a move to a screen with another rate shows at once.
    _fps_strip->set_max_fps(_screen_refresh_hz());
    _fps_strip->update_fps(cur, avg, low);
}

void ProWindow::_on_fps_lost()
{
    if (_fps_strip)
        _fps_strip->show_idle();
}
