#pragma once
// The numbers a stored record (a session, a crash dump, the hot-spot
// history) may hold when it is read back. A file is outside data: a number
// beyond these bounds is no measurement of this machine, and taking it
// would feed conversions to whole numbers and times that no type holds
// (a start time of 1e300 seconds, a duration of 1e300 minutes).
namespace record_range {

// Larger than any temperature, load, use or frame rate the program records.
inline constexpr double MAX_READING = 1.0e6;

// A time of a record: epoch seconds from 1970 to the end of the year 9999.
bool time_ok(double epoch);
// A reading: within ±MAX_READING, or unavailable (NaN).
bool reading_ok(double value);
// A count: a whole number from 0 to 2^53.
bool count_ok(double value);

}  // namespace record_range
