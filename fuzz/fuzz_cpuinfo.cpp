// /proc/cpuinfo: the CPU's name and, without cpufreq files, its clock. The
// name is one line of clean text; the clock a finite number, never below 0.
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
    fuzz::write_host_file("/proc/cpuinfo", fuzz::bytes(data, size));
    const QString root = fuzz::host_root();
    hwinfo::Caches::instance().reset();
    const QString name = hwinfo::cpu_name(root);
    fuzz::require(!name.contains(QLatin1Char('\n')), "the name is one line");
    fuzz::require(name == name.trimmed(), "the name has no outer blanks");
    const double mhz = hwinfo::cpu_freq_mhz(root);
    fuzz::require(std::isfinite(mhz) && mhz >= 0.0, "the clock is a number");
    return 0;
}
