/*
 * Keeps the one process-wide temperature unit and formats Celsius values in it: follow() passes
 * the setting to set(), and the free functions ask the shared unit at each call, so text made
 * earlier must be rebuilt on changed().
 */
#include "zandrel_pro/temp_unit.h"

#include "zandrel/config.h"
#include "zandrel/numtext.h"
#include "zandrel/reading.h"


TempUnit& TempUnit::instance()
{
    static auto* unit = new TempUnit();  // lives as long as the process
    return *unit;
}

void TempUnit::set(const QString& unit)
{
    const bool f = unit == QLatin1String("F");
    if (f == _fahrenheit)
        return;
    // Stored before the signal goes out, so slots that call shown() or symbol() already get the
    // new unit.
    _fahrenheit = f;
    emit changed();
}

void TempUnit::follow(Config& config)
{
    set(config.get(QStringLiteral("temp_unit")).to_text());
    connect(&config, &Config::changed, this, [this, &config](const QString& key) {
        if (key == QLatin1String("temp_unit"))
            set(config.get(key).to_text());
    });
}

namespace temp_unit {

double shown(double celsius)
{
    return TempUnit::instance().fahrenheit() ? celsius * 9.0 / 5.0 + 32.0 : celsius;
}

QString symbol()
{
    return TempUnit::instance().fahrenheit() ? QStringLiteral("°F") : QStringLiteral("°C");
}

QString degrees(double celsius)
{
    if (!reading::available(celsius))
        return QStringLiteral("—");
    return numtext::whole(shown(celsius)) + symbol();
}

QString difference(double celsius)
{
    // No 32 is added, as it cancels out between two temperatures: 6 °C apart is 6 * 9 / 5 = 10.8,
    // shown as "11°F".
    const double d = celsius * (TempUnit::instance().fahrenheit() ? 9.0 / 5.0 : 1.0);
    return numtext::whole(d) + symbol();
}

}  // namespace temp_unit
