#pragma once
// The program's two clocks, in seconds as doubles. Modules that time
// something take a clock function defaulting to one of these, so tests can
// hand in their own.
#include <functional>
#include <string>

namespace timebase {

using Clock = std::function<double()>;

// The last second of the year 9999 (UTC): no time the program stores lies
// beyond it, and a time read back from a file that does is out of range.
inline constexpr double MAX_EPOCH_SECONDS = 253402300799.0;

// A clock that never steps (suitable for intervals and time-outs).
double monotonic_seconds();
// Wall-clock time since the epoch, with fraction.
double wall_seconds();

// The local time of `epoch` (whole seconds, the fraction cut off) in a
// strftime form made of numeric fields ("%Y-%m-%d %H:%M"). A time beyond
// MAX_EPOCH_SECONDS either way (or not a number) shows as the epoch.
std::string local_time_text(double epoch, const char* format);

}  // namespace timebase
