/*
 * Decides per sensor whether a temperature is worth a message. check() drops unavailable readings
 * and gives _evaluate() the two levels of each sensor; _evaluate() compares them with the value,
 * and weighs the time and severity of the last alert kept under the sensor's key. rearm() and a
 * reading below both thresholds clear the severity alone, so the time goes on holding back
 * warnings.
 */
#include "zandrel_pro/alert.h"

#include "zandrel/reading.h"
#include "zandrel/test_switches.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/temp_unit.h"


namespace alert {

QString severity_text(Severity severity)
{
    return severity == Severity::CRIT ? QStringLiteral("crit") : QStringLiteral("warn");
}

QString message_text(const QString& sensor, Severity severity, double celsius)
{
    const bool crit = severity == Severity::CRIT;
    if (sensor == QLatin1String("gpu_temp"))
        return QStringLiteral("GPU ") + temp_unit::degrees(celsius)
            + (crit ? QStringLiteral(": thermal throttling risk") : QStringLiteral(": running hot"));
    if (sensor == QLatin1String("cpu_temp"))
        return QStringLiteral("CPU ") + temp_unit::degrees(celsius)
            + (crit ? QStringLiteral(": throttling risk") : QStringLiteral(": running hot"));
    return {};
}

AlertManager::AlertManager(MonotonicClock clock)
    : GPU_WARN(GPU_WARN_DEFAULT)
    , GPU_CRIT(GPU_CRIT_DEFAULT)
    , CPU_WARN(CPU_WARN_DEFAULT)
    , CPU_CRIT(CPU_CRIT_DEFAULT)
    , COOLDOWN(COOLDOWN_DEFAULT)
    , _clock(std::move(clock))
{
    if (test_switches::alert_test()) {
        GPU_WARN = 30.0;
        GPU_CRIT = 45.0;
        CPU_WARN = 30.0;
        CPU_CRIT = 45.0;
        COOLDOWN = 8.0;
    }
}

QList<AlertMessage> AlertManager::check(std::optional<double> cpu_t, std::optional<double> gpu_t,
                                        std::optional<double>, std::optional<double>,
                                        std::optional<double>, std::optional<double>)
{
    const double now = _clock();
    QList<AlertMessage> out;
    // An unavailable temperature (zandrel/reading.h) is an absent one. The
    // text speaks the chosen unit; thresholds and values stay °C.
    const double gpu = reading::of(gpu_t);
    const double cpu = reading::of(cpu_t);
    // CRIT stands first because _evaluate() stops at the first level reached; with WARN first, 95
    // °C would come out as a warning.
    const auto levels = [](const QString& key, double crit, double warn, double value) {
        return QList<Level>{{crit, Severity::CRIT, message_text(key, Severity::CRIT, value)},
                            {warn, Severity::WARN, message_text(key, Severity::WARN, value)}};
    };
    const QString gpu_key = QStringLiteral("gpu_temp");
    // A sensor without a reading skips _evaluate(), so an outage leaves its last time and severity
    // untouched.
    if (reading::available(gpu))
        if (auto m = _evaluate(gpu_key, gpu, now, levels(gpu_key, GPU_CRIT, GPU_WARN, gpu)))
            out.append(*m);
    const QString cpu_key = QStringLiteral("cpu_temp");
    if (reading::available(cpu))
        if (auto m = _evaluate(cpu_key, cpu, now, levels(cpu_key, CPU_CRIT, CPU_WARN, cpu)))
            out.append(*m);
    return out;
}

void AlertManager::rearm(const QString& key)
{
    _last_sev.erase(key);
}

std::optional<AlertMessage> AlertManager::_evaluate(const QString& key, double value, double now,
                                                    const QList<Level>& levels)
{
    for (const Level& level : levels) {
        // Written so that a NaN reaches no level.
        if (!(value >= level.threshold))
            continue;
        const auto sev = _last_sev.find(key);
        // With the GPU defaults, 86 °C at 0 s fires WARN. 89 °C at 60 s fires CRIT inside the 120
        // s cooldown, because the last severity was WARN; 89 °C at 70 s stays silent.
        const bool escalating =
            level.severity == Severity::CRIT && (sev == _last_sev.end() || sev->second != Severity::CRIT);
        const auto last = _last.find(key);
        const bool cooling = last != _last.end() && now - last->second < COOLDOWN;
        // Silence leaves _last and _last_sev alone: the cooldown runs from the last message
        // returned, and a fall from CRIT into the WARN range during it does not make the next CRIT
        // a rise.
        if (cooling && !escalating)
            return std::nullopt;
        _last[key] = now;
        _last_sev[key] = level.severity;
        return AlertMessage{key, level.text, value, level.severity};
    }
    _last_sev.erase(key);
    return std::nullopt;
}

}  // namespace alert
