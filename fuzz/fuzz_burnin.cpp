// burnin.json: any text gives settings within their bounds, and what a save
// of them writes reads back to the same settings.
#include "support.h"

#include "zandrel_pro/burnin_config.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const BurninConfig c = BurninConfig::from_json(fuzz::bytes(data, size));
    fuzz::require(std::isfinite(c.interval_minutes) && c.interval_minutes >= 0.05, "the interval is in bounds");
    fuzz::require(c.duration_seconds >= 1, "the duration is in bounds");
    fuzz::require(burnin_config::ANIMATIONS.contains(c.animation), "the animation is a known one");
    const int ms = c.interval_ms();
    fuzz::require(ms >= 1, "the timer interval is positive");
    fuzz::require(BurninConfig::from_json(c.to_json()) == c, "saved settings read back unchanged");
    return 0;
}
