#pragma once
// The temperature unit the user chose (the `temp_unit` setting, "C" or "F")
// for every temperature the program shows outside the gauges: pop-ups,
// Sessions, History, Benchmark, Health, Crashes. Stored files always keep
// °C; only what is shown is converted. Everything here runs on the GUI
// thread.
#include <QObject>
#include <QString>

class Config;

class TempUnit : public QObject {
    Q_OBJECT
public:
    // The process's one unit, °C until someone sets or follows a store.
    static TempUnit& instance();

    bool fahrenheit() const { return _fahrenheit; }
    // "F" shows °F; anything else °C.
    void set(const QString& unit);
    // Takes the store's unit now and at each change of `temp_unit`.
    void follow(Config& config);

signals:
    void changed();

private:
    TempUnit() = default;
    bool _fahrenheit = false;
};

namespace temp_unit {

// The °C value in the chosen unit.
double shown(double celsius);
// "°C" or "°F".
QString symbol();
// No decimals and the unit: "64°C", "147°F"; "—" for an unavailable value.
QString degrees(double celsius);
// A difference of temperatures (scaled, without the offset), no decimals:
// "6°C", "11°F".
QString difference(double celsius);

}  // namespace temp_unit
