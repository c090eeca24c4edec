/*
 * Holds the range checks for numbers read back from stored records; NaN passes only reading_ok.
 */
#include "zandrel_pro/record_range.h"

#include "zandrel/timebase.h"

#include <cmath>

namespace record_range {

bool time_ok(double epoch)
{
    return epoch >= 0.0 && epoch <= timebase::MAX_EPOCH_SECONDS;  // false for NaN too
}

bool reading_ok(double value)
{
    return std::isnan(value) || std::fabs(value) <= MAX_READING;
}

bool count_ok(double value)
{
    // Infinity fails the upper bound, 2.5 the comparison with its truncation.
    return value >= 0.0 && value <= 9007199254740992.0 && value == std::trunc(value);
}

}  // namespace record_range
