// An AMD card's pp_dpm_sclk (the clock levels, the current one marked with
// "*"), read for the GPU clock when the card has no freq1_input: a finite
// clock, never below 0, and 0 when no line is marked.
#include "support.h"

#include "zandrel_pro/hwinfo.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    fuzz::write_host_file("/sys/class/drm/card0/device/pp_dpm_sclk", text);
    hwinfo::Caches::instance().reset();
    hwinfo::GpuChoice card0;
    card0.backend = QStringLiteral("amdgpu");
    card0.card = QStringLiteral("card0");
    const double mhz = hwinfo::gpu_clock_mhz(card0, fuzz::host_root());
    fuzz::require(std::isfinite(mhz) && mhz >= 0.0, "the clock is a number");
    if (!text.contains('*'))
        fuzz::require(mhz == 0.0, "no current level, no clock");
    return 0;
}
