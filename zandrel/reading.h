#pragma once
// How a reading says that the machine did not give it. Every value read
// from the hardware travels as a double; a value whose source is missing,
// or that the last read could not get, is UNAVAILABLE (a quiet NaN). A real
// 0 (an idle GPU, a stopped fan) stays 0. Whoever shows, records or judges a
// value asks available() first: an unavailable value is shown as such and
// enters no maximum, mean, alert or diagnosis.
#include <cmath>
#include <limits>
#include <optional>

namespace reading {

inline constexpr double UNAVAILABLE = std::numeric_limits<double>::quiet_NaN();

// True for a value the machine gave (a finite number).
inline bool available(double v)
{
    return std::isfinite(v);
}

// The value, or nothing when it is unavailable.
inline std::optional<double> value(double v)
{
    return available(v) ? std::optional<double>(v) : std::nullopt;
}

// Equal values, or both unavailable (records that compare equal).
inline bool same(double a, double b)
{
    return a == b || (!available(a) && !available(b));
}

// The value of an optional, or UNAVAILABLE.
inline double of(std::optional<double> v)
{
    return v ? *v : UNAVAILABLE;
}

}  // namespace reading
