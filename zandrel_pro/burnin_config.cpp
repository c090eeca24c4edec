#include "zandrel_pro/burnin_config.h"

#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/kept_files.h"
#include "zandrel/paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The largest values whose timer interval still fits an int.
constexpr double MAX_INTERVAL_MINUTES = static_cast<double>(burnin_config::MAX_TIMER_MS) / 60000.0;
constexpr double MAX_DURATION_SECONDS = static_cast<double>(burnin_config::MAX_TIMER_MS / 1000);

// Truthiness of a stored value: everything is true except false, null, a
// zero number, an empty text and an empty list or object.
bool truthy(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        return v.toDouble() != 0.0;
    case QJsonValue::String:
        return !v.toString().isEmpty();
    case QJsonValue::Array:
        return !v.toArray().isEmpty();
    case QJsonValue::Object:
        return !v.toObject().isEmpty();
    }
    return true;
}

// A decimal number written as text: surrounding white space and a leading
// "+" allowed, the rest must be a number in full.
std::optional<double> number_from_text(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (QChar ch : t) {
        if (ch.unicode() > 0x7f)
            return std::nullopt;
    }
    const QByteArray s = t.toLatin1();
    const char* b = s.constData();
    const char* e = b + s.size();
    if (*b == '+') {
        ++b;
        if (b == e || *b == '-')
            return std::nullopt;
    }
    double v = 0;
    const auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v;
}

std::optional<double> to_interval(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return number_from_text(v.toString());
    return std::nullopt;
}

std::optional<double> to_duration(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return std::trunc(d);
    }
    if (v.isString()) {
        // A whole number in decimal digits with an optional sign, of any
        // length (the constructor bounds it).
        const QString t = v.toString().trimmed();
        const qsizetype first = (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) ? 1 : 0;
        if (first == t.size())
            return std::nullopt;
        for (qsizetype j = first; j < t.size(); ++j) {
            if (t.at(j) < QLatin1Char('0') || t.at(j) > QLatin1Char('9'))
                return std::nullopt;
        }
        bool ok = false;
        const double n = t.toDouble(&ok);
        if (ok)
            return n;
        return t.startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
    }
    return std::nullopt;
}

}  // namespace

BurninConfig::BurninConfig(bool enabled_, double interval, double duration, const QString& animation_)
    : enabled(enabled_)
{
    // A value that is not a number keeps the default; anything a timer
    // cannot hold is brought down to the largest interval it can.
    if (std::isnan(interval))
        interval = 20.0;
    interval_minutes = std::clamp(interval, 0.05, MAX_INTERVAL_MINUTES);
    if (std::isnan(duration))
        duration = 8.0;
    duration_seconds = static_cast<int>(std::clamp(std::trunc(duration), 1.0, MAX_DURATION_SECONDS));
    animation = burnin_config::ANIMATIONS.contains(animation_) ? animation_ : QStringLiteral("matrix");
}

QString BurninConfig::path()
{
    return paths::config_dir() + QStringLiteral("/burnin.json");
}

BurninConfig BurninConfig::from_json(const QByteArray& text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject o = doc.object();

    bool enabled = true;
    if (o.contains(QLatin1String("enabled")))
        enabled = truthy(o.value(QLatin1String("enabled")));

    double interval = 20.0;
    if (o.contains(QLatin1String("interval_minutes"))) {
        const auto v = to_interval(o.value(QLatin1String("interval_minutes")));
        if (!v || std::isnan(*v))
            return {};
        interval = *v;
    }

    double duration = 8.0;
    if (o.contains(QLatin1String("duration_seconds"))) {
        const auto v = to_duration(o.value(QLatin1String("duration_seconds")));
        if (!v)
            return {};
        duration = *v;
    }

    // Any stored value is taken as text; only a text can name an animation.
    QString animation = QStringLiteral("matrix");
    if (o.contains(QLatin1String("animation"))) {
        const QJsonValue a = o.value(QLatin1String("animation"));
        animation = a.isString() ? a.toString() : QStringLiteral("matrix");
    }
    return BurninConfig(enabled, interval, duration, animation);
}

BurninConfig BurninConfig::load()
{
    const std::optional<QByteArray> text = fileio::read_file(path(), fileio::SETTINGS_MAX_BYTES);
    return text ? from_json(*text) : BurninConfig();
}

QByteArray BurninConfig::to_json() const
{
    json::Value o = json::Value::object();
    o.add(QStringLiteral("enabled"), enabled);
    o.add(QStringLiteral("interval_minutes"), interval_minutes);
    o.add(QStringLiteral("duration_seconds"), duration_seconds);
    o.add(QStringLiteral("animation"), animation);
    return o.dump(2);
}

std::optional<QString> BurninConfig::save() const
{
    // Said on screen (KeptFiles) until a later save succeeds; a change that
    // was not saved is not in force, so there is nothing to try again.
    const auto failed = [](const QString& where, const QString& why) {
        KeptFiles::instance().write_failed(QString::fromLatin1(unsaved::BURNIN_SETTINGS), where, why);
        return std::optional<QString>(why);
    };
    if (!paths::make_dirs(paths::config_dir()))
        return failed(paths::config_dir(), QStringLiteral("cannot create ") + paths::config_dir());
    QString error;
    if (!KeptFiles::instance().keep_if_unreadable(path(), fileio::SETTINGS_MAX_BYTES, KeptFiles::json_object,
                                                  QStringLiteral("burn-in settings"), &error))
        return failed(path(), error);
    if (!fileio::replace(path(), to_json(), {}, &error))
        return failed(path(), error);
    KeptFiles::instance().write_succeeded(QString::fromLatin1(unsaved::BURNIN_SETTINGS));
    return std::nullopt;
}

int BurninConfig::interval_ms(int ms_per_minute) const
{
    const double ms = std::floor(interval_minutes * ms_per_minute);
    return static_cast<int>(std::clamp(ms, 1.0, static_cast<double>(burnin_config::MAX_TIMER_MS)));
}
