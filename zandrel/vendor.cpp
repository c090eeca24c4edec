/*
 * Answers questions about hardware makers from fixed tables and name patterns, without reading the
 * system, except that make_gpu_reader() creates a reader. The other functions take text that the
 * caller has already read, such as a chip name, module name, PCI id or log output, and look it up.
 * Lists are function-local statics, built on first use and returned by reference, so those
 * references stay valid. Unknown input mostly gives null, an empty result or false, but
 * backend_label() and maker_of_pci() have a catch-all answer.
 */
#include "zandrel/vendor.h"

#include "zandrel/amd.h"
#include "zandrel/intel.h"
#include "zandrel/nvidia.h"

#include <QRegularExpression>

#include <algorithm>

namespace vendor {

const QStringList& backends()
{
    static const QStringList all{QLatin1String(BACKEND_AUTO), QLatin1String(BACKEND_NVML),
                                 QLatin1String(BACKEND_AMDGPU), QLatin1String(BACKEND_INTEL)};
    return all;
}

bool uses_nvml(const QString& backend)
{
    return backend == QLatin1String(BACKEND_AUTO) || backend == QLatin1String(BACKEND_NVML);
}

std::unique_ptr<GpuReader> make_gpu_reader(const QString& backend, int gpu_index, const QString& card)
{
    if (uses_nvml(backend))
        return NvidiaGpuReader::create(gpu_index);
    if (backend == QLatin1String(BACKEND_AMDGPU))
        return std::make_unique<AmdGpuReader>(card);
    if (backend == QLatin1String(BACKEND_INTEL))
        return std::make_unique<IntelGpuReader>(card);
    return nullptr;
}

const QStringList& gpu_hwmon_names(const QString& backend)
{
    static const QStringList amd{QLatin1String(HWMON_AMDGPU)};
    static const QStringList intel{QLatin1String(HWMON_XE), QLatin1String(HWMON_I915)};
    static const QStringList none;
    if (backend == QLatin1String(BACKEND_AMDGPU))
        return amd;
    if (backend == QLatin1String(BACKEND_INTEL))
        return intel;
    // An empty list rather than null, so callers can search the result without a test.
    return none;
}

std::optional<QString> backend_of_hwmon(const QString& chip)
{
    // Searches the lists of gpu_hwmon_names() instead of keeping a second table, so the two
    // directions cannot disagree. "xe" is not in the amdgpu list, is found in the intel one, and
    // gives "intel".
    for (const char* backend : {BACKEND_AMDGPU, BACKEND_INTEL})
        if (gpu_hwmon_names(QLatin1String(backend)).contains(chip))
            return QString::fromLatin1(backend);
    return std::nullopt;
}

QString backend_label(const QString& backend)
{
    // Everything but "amdgpu" gets "Intel", even "auto" and "nvml", so pass only a sysfs backend.
    return backend == QLatin1String(BACKEND_AMDGPU) ? QStringLiteral("AMD") : QStringLiteral("Intel");
}

const QStringList& cpu_temp_chips()
{
    static const QStringList chips{QLatin1String(HWMON_CORETEMP), QLatin1String(HWMON_K10TEMP),
                                   QLatin1String(HWMON_ZENPOWER)};
    return chips;
}

// --- fan-sensor drivers -----------------------------------------------------

const BoardMaker* board_maker(const QString& dmi_word)
{
    // Makers that appear under two words have two rows with the same folder and stem, such as
    // "asus" and "asustek". The array is static because callers receive a pointer into it.
    static constexpr BoardMaker MAKERS[] = {
        {"asus", "x86", "asus"},         {"asustek", "x86", "asus"},   {"dell", "x86", "dell"},
        {"hp", "x86", "hp"},             {"hewlett-packard", "x86", "hp"}, {"lenovo", "x86", "lenovo"},
        {"msi", "x86", "msi"},           {"micro-star", "x86", "msi"}, {"gigabyte", "x86", "gigabyte"},
        {"supermicro", "x86", "supermicro"}, {"acer", "x86", "acer"},  {"toshiba", "x86", "toshiba"},
    };
    for (const BoardMaker& m : MAKERS)
        if (dmi_word == QLatin1String(m.word))
            return &m;
    return nullptr;
}

const QStringList& temperature_only_drivers()
{
    static const QStringList names =
        QStringList{QLatin1String(HWMON_K10TEMP), QLatin1String(HWMON_CORETEMP)}
        + QStringLiteral("via-cputemp via_cputemp lm70 lm73 lm75 lm77 lm80 lm83 k8temp tmp401 tmp421 tmp464 adm1177 "
                         "adm1266 adm1275 lm25066 amd_energy mlxreg_fan cpu_thermal nct6775_i2c nct6775_core "
                         "acpi_thermal sch56xx_common axi_fan_control npcm750_pwm_fan intel_powerclamp "
                         "delta_ahe50dc_fan x86_pkg_temp_thermal")
              .split(QLatin1Char(' '));
    return names;
}

namespace {

// A name pattern, matched in any letter case.
QRegularExpression name_pattern(const char* pattern)
{
    // With Unicode properties, \b and \d go by Unicode letters and digits, so an accented letter
    // next to a word counts as part of it.
    return QRegularExpression(QString::fromLatin1(pattern),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

}  // namespace

bool describes_fan_driver(const QString& description)
{
    // The outer \b pair asks for whole words: "Fan control" matches, "fanless" does not. The
    // optional parts let "Super I/O", "super-io" and "superio" all match.
    static const QRegularExpression re = name_pattern(
        "\\b(fan|pwm|super[- ]?i/?o|embedded\\s+controller|ec[\\s_-]?sensor|nuvoton|ite\\b|"
        "winbond|fintek|smsc|asus|dell\\s+smm|gigabyte|msi)\\b");
    return re.match(description).hasMatch();
}

bool is_fan_chip_driver(const QString& module)
{
    // Anchored at the start only, so "nct6775" matches through its first four characters. "lm75"
    // matches as well although temperature_only_drivers() lists it, so a match alone does not show
    // that a driver reads fans.
    static const QRegularExpression re = name_pattern(
        "^(nct\\d|it87|w836\\d|sch56|smsc47|f718\\d|pc87\\d|gl518|gl520|lm\\d{2,}|max1619|"
        "adm\\d{4}|lm63|lm85|lm87|lm90|lm92|lm93|tmp4\\d\\d)");
    return re.match(module).hasMatch();
}

QStringList fan_driver_options(const QString& module)
{
    // Whole names only: "nct6775_core" gets no options.
    if (module == QLatin1String("it87") || module == QLatin1String("nct6775"))
        return {QStringLiteral("force=1")};
    return {};
}

// --- the kernel log -----------------------------------------------------------

const QStringList& gpu_hang_markers()
{
    // These are regular expressions, not plain text, and must be searched as such: the first one
    // matches "amdgpu: ring gfx timeout" as well as "amdgpu: GPU reset".
    static const QStringList markers{
        QStringLiteral("amdgpu.*(ring.*timeout|GPU reset)"),
        QStringLiteral("NVRM: Xid"),
        QStringLiteral("nvidia-drm.*fallen off"),
        QStringLiteral("i915.*GPU HANG"),
    };
    return markers;
}

bool shows_gpu_hang(const QString& text)
{
    for (const QString& marker : gpu_hang_markers()) {
        // '.' stops at line ends, so each marker must match within one line.
        const QRegularExpression re(marker, QRegularExpression::CaseInsensitiveOption);
        if (re.match(text).hasMatch())
            return true;
    }
    return false;
}

const QStringList& non_cpu_temp_chips()
{
    static const QStringList prefixes{
        QStringLiteral("nvme"),       QStringLiteral("iwlwifi"), QStringLiteral("pch_"), QStringLiteral("nouveau"),
        QLatin1String(HWMON_AMDGPU), QStringLiteral("radeon"),  QStringLiteral("BAT"),  QStringLiteral("acpitz"),
    };
    return prefixes;
}

bool is_non_cpu_temp_chip(const QString& chip)
{
    const QStringList& prefixes = non_cpu_temp_chips();
    // Compares beginnings because such chip names can carry a suffix: "BAT" covers "BAT0" and
    // "BAT1", but not "bat0".
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& prefix) { return chip.startsWith(prefix, Qt::CaseSensitive); });
}

QString maker_of_pci(const QString& vendor_id)
{
    // The id must match to the letter. "0x10DE" in capitals, or an id with the line end still on
    // it, gives "other", so trim what was read from sysfs.
    if (vendor_id == QLatin1String(PCI_INTEL))
        return QStringLiteral("intel");
    if (vendor_id == QLatin1String(PCI_NVIDIA))
        return QStringLiteral("nvidia");
    if (vendor_id == QLatin1String(PCI_AMD))
        return QStringLiteral("amd");
    return QStringLiteral("other");
}

QString maker_of_name(const QString& name)
{
    // The first hit wins, and the words are found anywhere in the name. One that holds both
    // "intel" and "radeon" gives "intel", so the order of these tests matters.
    const QString low = name.toLower();
    if (low.contains(QLatin1String("nvidia")))
        return QStringLiteral("nvidia");
    if (low.contains(QLatin1String("intel")))
        return QStringLiteral("intel");
    if (low.contains(QLatin1String("amd")) || low.contains(QLatin1String("radeon")))
        return QStringLiteral("amd");
    return {};
}

}  // namespace vendor
