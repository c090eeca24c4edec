#pragma once
// Temperature alert decisions: turns the CPU and GPU temperatures of each
// sensor reading into alert messages, with fixed thresholds, a cooldown per
// sensor and escalation from warning to critical. Showing them is the
// pop-up layer's job.
#include "zandrel/timebase.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace alert {

enum class Severity { WARN, CRIT };

// "warn" or "crit".
QString severity_text(Severity severity);

// The text of a temperature alert of `sensor` ("gpu_temp", "cpu_temp") at
// `severity` for a temperature in °C, in the chosen unit ("CPU 92°C:
// throttling risk"); empty for another sensor. A pop-up that stays up
// speaks with it of the temperature now.
QString message_text(const QString& sensor, Severity severity, double celsius);

struct AlertMessage {
    QString sensor;  // "gpu_temp", "cpu_temp" (or "throttle", built elsewhere)
    QString text;
    double value = 0.0;
    Severity severity = Severity::WARN;
};

// Seconds on a monotonic clock.
using MonotonicClock = timebase::Clock;

class AlertManager {
public:
    static constexpr double GPU_WARN_DEFAULT = 85.0;
    static constexpr double GPU_CRIT_DEFAULT = 88.0;
    static constexpr double CPU_WARN_DEFAULT = 88.0;
    static constexpr double CPU_CRIT_DEFAULT = 92.0;
    static constexpr double COOLDOWN_DEFAULT = 120.0;

    // One level of a sensor: reached when the value is at or above the
    // threshold.
    struct Level {
        double threshold;
        Severity severity;
        QString text;
    };

    // Asks test_switches::alert_test() once, in a build with the tests:
    // the thresholds and the cooldown lowered for trying the alerts out on
    // a cool machine.
    explicit AlertManager(MonotonicClock clock = timebase::monotonic_seconds);

    // The six values of a sensor reading in their order; only the two
    // temperatures are looked at. An absent temperature skips its sensor.
    // At most one message per sensor, the GPU's first.
    QList<AlertMessage> check(std::optional<double> cpu_t, std::optional<double> gpu_t,
                              std::optional<double> gpu_f = std::nullopt,
                              std::optional<double> cpu_u = std::nullopt,
                              std::optional<double> mem = std::nullopt,
                              std::optional<double> gpu_vram = std::nullopt);

    // Forgets the key's last severity, so that its next critical reading
    // counts as a rise and fires at once, cooldown or not. The time of its
    // last alert stays: a warning still waits for the cooldown. The pop-up
    // layer calls this when a key's alarm fell silent because the sensor
    // cooled below its critical threshold by the hysteresis margin.
    void rearm(const QString& key);

    // The per-sensor rule; `levels` run from the highest threshold down.
    std::optional<AlertMessage> _evaluate(const QString& key, double value, double now,
                                          const QList<Level>& levels);

    double GPU_WARN;
    double GPU_CRIT;
    double CPU_WARN;
    double CPU_CRIT;
    double COOLDOWN;

private:
    MonotonicClock _clock;
    std::map<QString, double> _last;
    std::map<QString, Severity> _last_sev;
};

}  // namespace alert
