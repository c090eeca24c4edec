/*
 * Reads an AMD GPU's load, video memory use and clocks from sysfs files and combines some of them
 * with temperature and fan speed into a GpuStats. The constructor picks the files, and each getter
 * reads its own when called, through helpers of SysfsGpuReader. A missing clock or memory total is
 * reported as reading::UNAVAILABLE.
 */
#include "zandrel/amd.h"

#include "zandrel/hostroot.h"
#include "zandrel/vendor.h"

#include <charconv>

namespace {

// One level of pp_dpm_sclk ("1: 1843Mhz *"): its clock in MHz and whether
// it is the active one.
struct SclkLevel {
    double mhz;
    bool active;
};

// An empty path or a failed read gives an empty list, and lines that do not parse are skipped.
std::vector<SclkLevel> sclk_levels(hostroot::KeptFile& file)
{
    std::vector<SclkLevel> out;
    const auto text = file.path().isEmpty() ? std::nullopt : file.read();
    if (!text)
        return out;
    for (const QByteArray& raw : text->split('\n')) {
        // "<index>: <number>Mhz" with an optional "*" after it; the unit's
        // case varies between kernels.
        const qsizetype colon = raw.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray rest = raw.mid(colon + 1).trimmed();
        const qsizetype unit = rest.toLower().indexOf("mhz");
        // Covers both a missing unit (-1) and a unit with no number before it (0).
        if (unit <= 0)
            continue;
        const QByteArray digits = rest.left(unit).trimmed();
        double v = 0.0;
        const auto r = std::from_chars(digits.constData(), digits.constData() + digits.size(), v);
        // The number must use up all the text before the unit; otherwise "18x43" would pass as 18.
        if (r.ec != std::errc() || r.ptr != digits.constData() + digits.size())
            continue;
        out.push_back({v, rest.mid(unit).contains('*')});
    }
    return out;
}

}  // namespace

const QStringList AmdGpuReader::HWMON_NAMES = vendor::gpu_hwmon_names(QLatin1String(vendor::BACKEND_AMDGPU));

AmdGpuReader::AmdGpuReader(const QString& card, const QString& sysfs_root)
    : SysfsGpuReader(card, sysfs_root, HWMON_NAMES, SYSFS_ENV),
      _busy(device_file("gpu_busy_percent")),
      _vram_used(device_file("mem_info_vram_used")),
      _vram_total(device_file("mem_info_vram_total")),
      _freq(hwmon_file("freq1_input")),
      _sclk(device_file("pp_dpm_sclk"))
{
}

double AmdGpuReader::gpu_busy()
{
    return read_number(_busy);
}

double AmdGpuReader::vram_percent()
{
    // Checked before the division, which a total of zero would spoil.
    const double total = read_number(_vram_total);
    if (!reading::available(total) || total <= 0.0)
        return reading::UNAVAILABLE;
    return read_number(_vram_used) / total * 100.0;
}

double AmdGpuReader::clock_mhz()
{
    // The file gives hertz: 1843000000 / 1e6 is 1843 MHz. A missing or zero value falls back to
    // the level marked active.
    const double hz = read_number(_freq);
    if (reading::available(hz) && hz > 0.0)
        return hz / 1e6;
    for (const SclkLevel& l : sclk_levels(_sclk))
        if (l.active)
            return l.mhz;
    return reading::UNAVAILABLE;
}

double AmdGpuReader::max_clock_mhz()
{
    double top = reading::UNAVAILABLE;
    // The first level is taken as it is, later ones only if higher, so the order of the levels
    // does not matter.
    for (const SclkLevel& l : sclk_levels(_sclk))
        if (!reading::available(top) || l.mhz > top)
            top = l.mhz;
    return top;
}

GpuStats AmdGpuReader::stats()
{
    const double t = temp();
    // Read once and used for both the presence check and the percentage. Without a fan, the GPU
    // load takes its place as the second figure.
    const auto max = fan_max();
    const double second = fan_present(max) ? fan_percent(max) : gpu_busy();
    return {t, second, vram_percent()};
}
