#include "zandrel/timebase.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace timebase {

double monotonic_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wall_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string local_time_text(double epoch, const char* format)
{
    // A time read from a file may be anything; one that no time_t holds
    // (or no calendar shows) is shown as the epoch's start rather than
    // converted out of range.
    if (!std::isfinite(epoch) || epoch < -MAX_EPOCH_SECONDS || epoch > MAX_EPOCH_SECONDS)
        epoch = 0.0;
    const auto t = static_cast<std::time_t>(std::floor(epoch));
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char buf[64];
    const size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace timebase
