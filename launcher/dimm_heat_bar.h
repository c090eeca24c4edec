#pragma once
// The thin temperature bar under a DIMM row: a faint track over the whole
// width and a rounded fill from the left whose length and colour follow the
// module's temperature on a 0..100 °C scale.
#include "zandrel/gauge.h"

#include <QWidget>

#include <optional>

namespace dimm_heat_bar {

// The temperature's place on the bar's scale, clamped to 0..1.
double heat_ratio(double temp_c);
// The fill's width in whole pixels: the ratio's share of the bar, never
// narrower than its rounded cap (the bar's height).
int fill_width(double temp_c, double bar_width, double bar_height);

}  // namespace dimm_heat_bar

class DimmHeatBar : public QWidget {
    Q_OBJECT
public:
    explicit DimmHeatBar(QWidget* parent = nullptr);

    // The colour ramp (see reskin::dimm_gradient_stops); empty draws grey.
    void set_gradient_stops(const gauge::Stops& stops);
    // The temperature in °C, or none for the track alone. A NaN or infinite
    // value counts as none.
    void set_temp(std::optional<double> temp_c);

    std::optional<double> temp() const { return _temp; }
    const gauge::Stops& stops() const { return _stops; }
    // The fill's colour for the current temperature.
    QColor fill_color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> _temp;
    gauge::Stops _stops;
};
