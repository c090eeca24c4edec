#include "zandrel_pro/alert.h"

#include "zandrel/numtext.h"
#include "zandrel/timebase.h"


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
    if (qgetenv("ZANDREL_ALERT_TEST") == "1") {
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
    if (gpu_t) {
        const QString t = numtext::whole(*gpu_t);
        const QList<Level> levels = {
            {GPU_CRIT, Severity::CRIT, QStringLiteral("GPU ") + t + QStringLiteral("°C: thermal throttling risk")},
            {GPU_WARN, Severity::WARN, QStringLiteral("GPU ") + t + QStringLiteral("°C: running hot")},
        };
        if (auto m = _evaluate(QStringLiteral("gpu_temp"), *gpu_t, now, levels))
            out.append(*m);
    }
    if (cpu_t) {
        const QString t = numtext::whole(*cpu_t);
        const QList<Level> levels = {
            {CPU_CRIT, Severity::CRIT, QStringLiteral("CPU ") + t + QStringLiteral("°C: throttling risk")},
            {CPU_WARN, Severity::WARN, QStringLiteral("CPU ") + t + QStringLiteral("°C: running hot")},
        };
        if (auto m = _evaluate(QStringLiteral("cpu_temp"), *cpu_t, now, levels))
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
