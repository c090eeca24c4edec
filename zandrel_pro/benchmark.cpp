/*
 * Sets the figures of two sessions side by side and names the row that moved most, relative to
 * where it started. compare() picks the fields through member pointers and marks frame rates
 * without samples as unavailable. Each row then judges itself: has_data() and delta() feed
 * improved(), which describe() turns into words. headline() skips rows where improved() is empty,
 * so missing or unchanged figures cannot win.
 */
#include "zandrel_pro/benchmark.h"

#include "zandrel/numtext.h"
#include "zandrel/reading.h"
#include "zandrel_pro/temp_unit.h"

#include <cmath>
#include <limits>

namespace benchmark {

bool MetricRow::has_data() const
{
    return reading::available(before) && reading::available(after);
}

double MetricRow::pct() const
{
    // From 80 to 72 the result is -10.0; a zero base has no such ratio.
    if (before == 0)
        return 0.0;
    return delta() / before * 100.0;
}

std::optional<bool> MetricRow::improved() const
{
    const double d = delta();
    if (!has_data() || d == 0)
        return std::nullopt;
    return direction == Direction::LOWER_IS_BETTER ? d < 0 : d > 0;
}

QString MetricRow::describe() const
{
    if (!has_data())
        return label + QStringLiteral(": no data");
    const std::optional<bool> better = improved();
    // Missing data was handled above, so an empty result here means a delta of exactly 0.
    if (!better)
        return label + QStringLiteral(" unchanged");
    // "cooler" stands for better, which holds only while temperature rows carry LOWER_IS_BETTER,
    // as compare() sets them.
    if (unit == QStringLiteral("°C"))
        return label + QLatin1Char(' ') + temp_unit::difference(std::fabs(delta()))
               + (*better ? QStringLiteral(" cooler") : QStringLiteral(" hotter"));
    const QString m = numtext::whole(std::fabs(delta()));
    const QString word = *better ? QStringLiteral("higher") : QStringLiteral("lower");
    QString text = label + QLatin1Char(' ') + m + QLatin1Char(' ') + word;
    // pct() gives 0.0 for a zero base, so the bracket is left out instead of showing 0%.
    if (before != 0)
        text += QStringLiteral(" (") + numtext::whole(std::fabs(pct())) + QStringLiteral("%)");
    return text;
}

QString Comparison::headline() const
{
    const MetricRow* best = nullptr;
    double best_sig = -1.0;
    for (const MetricRow& row : rows) {
        if (!row.improved())
            continue;
        // A change from zero outranks any finite percentage; with pct() alone it would count as 0
        // and rank last.
        const double sig = row.before == 0 ? std::numeric_limits<double>::infinity() : std::fabs(row.pct());
        // The strict comparison leaves a tie with the earlier row, so the order in compare()
        // matters.
        if (!best || sig > best_sig) {
            best = &row;
            best_sig = sig;
        }
    }
    if (!best)
        return QStringLiteral("No measurable change between sessions");
    return best->describe();
}

Comparison compare(const SessionRecord& before, const SessionRecord& after)
{
    const QString deg = QStringLiteral("°C");
    const QString fps = QStringLiteral("fps");
    const auto row = [&](const char* label, const QString& unit, double SessionRecord::*field, Direction dir) {
        // Frame-rate figures of a session without frame-rate samples are no
        // data, not 0 fps.
        const bool fps_row = unit == QLatin1String("fps");
        const auto value = [&](const SessionRecord& r) {
            return fps_row && r.fps_samples == 0 ? reading::UNAVAILABLE : r.*field;
        };
        return MetricRow{QString::fromUtf8(label), unit, value(before), value(after), dir};
    };
    Comparison c{before, after, {}};
    c.rows.push_back(row("CPU temp max", deg, &SessionRecord::cpu_temp_max, Direction::LOWER_IS_BETTER));
    c.rows.push_back(row("CPU temp avg", deg, &SessionRecord::cpu_temp_avg, Direction::LOWER_IS_BETTER));
    c.rows.push_back(row("GPU temp max", deg, &SessionRecord::gpu_temp_max, Direction::LOWER_IS_BETTER));
    c.rows.push_back(row("GPU temp avg", deg, &SessionRecord::gpu_temp_avg, Direction::LOWER_IS_BETTER));
    if (before.fps_samples > 0 || after.fps_samples > 0) {
        c.rows.push_back(row("FPS avg", fps, &SessionRecord::fps_avg, Direction::HIGHER_IS_BETTER));
        c.rows.push_back(row("FPS 1% low", fps, &SessionRecord::fps_low_1pct, Direction::HIGHER_IS_BETTER));
    }
    return c;
}

}  // namespace benchmark
