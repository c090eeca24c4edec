#pragma once
// The program's two clocks, in seconds as doubles. Modules that time
// something take a clock function defaulting to one of these, so tests can
// hand in their own.
#include <functional>

namespace timebase {

using Clock = std::function<double()>;

// A clock that never steps (suitable for intervals and time-outs).
double monotonic_seconds();
// Wall-clock time since the epoch, with fraction.
double wall_seconds();

}  // namespace timebase
