#pragma once
// What follows each sensor reading in the Pro window, after the core's
// gauges and sessions: the crash box's rolling buffer, the temperature
// alerts and the GPU throttle check with its pop-ups.
//
// Each step runs on its own: one that fails keeps none of the others from
// running, and the next reading tries it again. What failed is logged once
// per step and kind of failure, not at every reading. GUI thread only.
#include "zandrel/timebase.h"
#include "zandrel_pro/alert.h"
#include "zandrel_pro/throttle.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>

class CrashBlackBox;
class QScreen;
class ThrottlePanel;
struct SensorReading;

namespace pro_window {

// Throttle pop-ups come at most this often while the GPU keeps throttling.
inline constexpr double THROTTLE_ALERT_SPACING_S = 120.0;
// The throttle pop-up for a state: "GPU throttling: <summary>", CRIT when
// the state's severity is "crit", else WARN.
alert::AlertMessage throttle_message(const throttle::ThrottleState& state);

}  // namespace pro_window

// What the pipeline takes from outside: GPU 0's throttle state, the
// monotonic clock (seconds) that spaces the throttle pop-ups and the crash
// box the readings go to. Tests hand in their own.
struct PipelineSources {
    std::function<throttle::ThrottleState()> throttle_state;
    timebase::Clock monotonic;
    CrashBlackBox* crash_box = nullptr;  // none: the process's box

    static PipelineSources system();
};

class ProWindowPipeline {
public:
    explicit ProWindowPipeline(PipelineSources sources = PipelineSources::system());

    // One reading (°C), shown on `screen`; `throttle` is the sidebar's
    // Throttle tab, when it has one.
    void _on_reading(const SensorReading& r, QScreen* screen, ThrottlePanel* throttle);
    // The throttle step: the state to the Throttle tab and the alarm, and
    // while throttling a pop-up at most every THROTTLE_ALERT_SPACING_S.
    void _check_throttle(QScreen* screen, ThrottlePanel* throttle);

    PipelineSources& sources() { return _sources; }
    // When the last throttle pop-up was shown (monotonic); none: never.
    std::optional<double> throttle_alert_at() const { return _throttle_alert_at; }
    // The throttle state of the last reading (none before the first), for
    // a Throttle tab built after it.
    const std::optional<throttle::ThrottleState>& last_throttle_state() const { return _last_throttle_state; }

private:
    // Runs one step; what it throws is caught, and logged the first time
    // for this step and kind.
    template <class Step>
    void _guarded(const char* step, Step&& run);
    void _log_once(const char* step, const QString& kind, const QString& what);

    PipelineSources _sources;
    alert::AlertManager _alert_manager;
    std::optional<double> _throttle_alert_at;
    std::optional<throttle::ThrottleState> _last_throttle_state;
    std::set<QString> _logged;  // "step: kind"
};
