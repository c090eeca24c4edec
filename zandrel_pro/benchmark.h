#pragma once
// Before/after comparison of two stored sessions, metric by metric, summed
// up in one headline sentence. Pure computation: no files, no widgets.
#include "zandrel_pro/session.h"

#include <QString>

#include <optional>
#include <vector>

namespace benchmark {

enum class Direction { LOWER_IS_BETTER = -1, HIGHER_IS_BETTER = 1 };

struct MetricRow {
    QString label;
    QString unit;  // "°C" (a temperature, shown in the chosen unit) or "fps"
    double before = 0.0;  // unavailable (reading.h) when the session has no data
    double after = 0.0;
    Direction direction = Direction::LOWER_IS_BETTER;

    // Both sessions have the figure.
    bool has_data() const;
    double delta() const { return after - before; }
    // Signed per cent change; 0.0 from a zero base.
    double pct() const;
    // True when better, false when worse, empty when unchanged or when a
    // session has no data.
    std::optional<bool> improved() const;
    QString describe() const;
};

struct Comparison {
    SessionRecord before;
    SessionRecord after;
    std::vector<MetricRow> rows;

    QString headline() const;
};

// Rows: CPU and GPU temperature maxima and means, then the frame-rate mean
// and 1 % low when either session has frame-rate samples (a session without
// any has no data there).
Comparison compare(const SessionRecord& before, const SessionRecord& after);

}  // namespace benchmark
