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
    QString unit;  // "°C" or "fps"
    double before = 0.0;
    double after = 0.0;
    Direction direction = Direction::LOWER_IS_BETTER;

    double delta() const { return after - before; }
    // Signed per cent change; 0.0 from a zero base.
    double pct() const;
    // True when better, false when worse, empty when unchanged.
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
// and 1 % low when either session has frame-rate samples.
Comparison compare(const SessionRecord& before, const SessionRecord& after);

}  // namespace benchmark
