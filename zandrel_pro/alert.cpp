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
    if (reading::available(gpu)) {
        const QString t = temp_unit::degrees(gpu);
        const QList<Level> levels = {
            {GPU_CRIT, Severity::CRIT, QStringLiteral("GPU ") + t + QStringLiteral(": thermal throttling risk")},
            {GPU_WARN, Severity::WARN, QStringLiteral("GPU ") + t + QStringLiteral(": running hot")},
        };
        if (auto m = _evaluate(QStringLiteral("gpu_temp"), gpu, now, levels))
            out.append(*m);
    }
    if (reading::available(cpu)) {
        const QString t = temp_unit::degrees(cpu);
        const QList<Level> levels = {
            {CPU_CRIT, Severity::CRIT, QStringLiteral("CPU ") + t + QStringLiteral(": throttling risk")},
            {CPU_WARN, Severity::WARN, QStringLiteral("CPU ") + t + QStringLiteral(": running hot")},
        };
        if (auto m = _evaluate(QStringLiteral("cpu_temp"), cpu, now, levels))
            out.append(*m);
    }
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
        const bool escalating =
            level.severity == Severity::CRIT && (sev == _last_sev.end() || sev->second != Severity::CRIT);
        const auto last = _last.find(key);
        const bool cooling = last != _last.end() && now - last->second < COOLDOWN;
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
