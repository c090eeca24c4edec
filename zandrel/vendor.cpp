#include "zandrel/vendor.h"

#include "zandrel/amd.h"
#include "zandrel/hostroot.h"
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
    return make_sysfs_reader(backend, card);
}

std::unique_ptr<SysfsGpuReader> make_sysfs_reader(const QString& backend, const QString& card, const QString& drm_root)
{
    if (backend == QLatin1String(BACKEND_AMDGPU))
        return std::make_unique<AmdGpuReader>(card, drm_root);
    if (backend == QLatin1String(BACKEND_INTEL))
        return std::make_unique<IntelGpuReader>(card, drm_root);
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
    return none;
}

std::optional<QString> backend_of_hwmon(const QString& chip)
{
    for (const char* backend : {BACKEND_AMDGPU, BACKEND_INTEL})
        if (gpu_hwmon_names(QLatin1String(backend)).contains(chip))
            return QString::fromLatin1(backend);
    return std::nullopt;
}

QString backend_label(const QString& backend)
{
    return backend == QLatin1String(BACKEND_AMDGPU) ? QStringLiteral("AMD") : QStringLiteral("Intel");
}

const QStringList& gpu_hwmon_chips()
{
    static const QStringList chips{QLatin1String(HWMON_AMDGPU), QStringLiteral("radeon"), QStringLiteral("nouveau"),
                                   QLatin1String(HWMON_I915), QLatin1String(HWMON_XE)};
    return chips;
}

bool is_gpu_hwmon_chip(const QString& chip)
{
    return gpu_hwmon_chips().contains(chip);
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
    return QRegularExpression(QString::fromLatin1(pattern),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

}  // namespace

bool describes_fan_driver(const QString& description)
{
    static const QRegularExpression re = name_pattern(
        "\\b(fan|pwm|super[- ]?i/?o|embedded\\s+controller|ec[\\s_-]?sensor|nuvoton|ite\\b|"
        "winbond|fintek|smsc|asus|dell\\s+smm|gigabyte|msi)\\b");
    return re.match(description).hasMatch();
}

bool is_fan_chip_driver(const QString& module)
{
    static const QRegularExpression re = name_pattern(
        "^(nct\\d|it87|w836\\d|sch56|smsc47|f718\\d|pc87\\d|gl518|gl520|lm\\d{2,}|max1619|"
        "adm\\d{4}|lm63|lm85|lm87|lm90|lm92|lm93|tmp4\\d\\d)");
    return re.match(module).hasMatch();
}

QStringList fan_driver_options(const QString& module)
{
    if (module == QLatin1String("it87") || module == QLatin1String("nct6775"))
        return {QStringLiteral("force=1")};
    return {};
}

// --- the kernel log -----------------------------------------------------------

const QStringList& gpu_hang_markers()
{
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
    return is_gpu_hwmon_chip(chip) || std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& prefix) {
               return chip.startsWith(prefix, Qt::CaseSensitive);
           });
}

QString maker_of_pci(const QString& vendor_id)
{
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
    const QString low = name.toLower();
    if (low.contains(QLatin1String("nvidia")))
        return QStringLiteral("nvidia");
    if (low.contains(QLatin1String("intel")))
        return QStringLiteral("intel");
    if (low.contains(QLatin1String("amd")) || low.contains(QLatin1String("radeon")))
        return QStringLiteral("amd");
    return {};
}

QString maker_label(const QString& maker)
{
    if (maker == QLatin1String("amd"))
        return QStringLiteral("AMD");
    if (maker == QLatin1String("nvidia"))
        return QStringLiteral("NVIDIA");
    if (maker == QLatin1String("intel"))
        return QStringLiteral("Intel");
    return {};
}

namespace {

// The databases are a few MiB at most (pci.ids is about 1.4 MiB).
constexpr qsizetype IDS_LIMIT = 8 * 1024 * 1024;

// "0x747e\n" -> "747e" (lower case), or empty when it is not a PCI id.
QString bare_id(const QString& text)
{
    QString t = text.trimmed().toLower();
    if (t.startsWith(QLatin1String("0x")))
        t = t.mid(2);
    if (t.isEmpty() || t.size() > 4)
        return {};
    for (const QChar c : t)
        if (!c.isDigit() && (c < QLatin1Char('a') || c > QLatin1Char('f')))
            return {};
    return t.rightJustified(4, QLatin1Char('0'));
}

QString ids_root(const QString& root)
{
    return root.isEmpty() ? hostroot::root() : root;
}

// amdgpu.ids: "747E,\tC8,\tAMD Radeon RX 7800 XT" lines.
QString amdgpu_marketing_name(const QString& device, const QString& revision, const QString& root)
{
    const auto text = hostroot::read_file(hostroot::path(ids_root(root), QLatin1String(AMDGPU_IDS)), IDS_LIMIT);
    if (!text || revision.isEmpty())
        return {};
    for (const QByteArray& raw : text->split('\n')) {
        const QList<QByteArray> fields = raw.split(',');
        if (fields.size() < 3)
            continue;
        if (bare_id(QString::fromLatin1(fields[0])) != device)
            continue;
        bool ok = false;
        const int rev = fields[1].trimmed().toInt(&ok, 16);
        if (!ok || rev != revision.toInt(nullptr, 16))
            continue;
        return QString::fromUtf8(raw.mid(raw.indexOf(',', raw.indexOf(',') + 1) + 1)).trimmed();
    }
    return {};
}

// The device's line of the PCI id database: "Navi 32 [Radeon RX 7700 XT /
// 7800 XT]".
QString pci_ids_device_name(const QString& vendor, const QString& device, const QString& root)
{
    for (const char* db : PCI_IDS) {
        const auto text = hostroot::read_file(hostroot::path(ids_root(root), QLatin1String(db)), IDS_LIMIT);
        if (!text)
            continue;
        bool in_vendor = false;
        for (const QByteArray& raw : text->split('\n')) {
            if (raw.isEmpty() || raw.startsWith('#'))
                continue;
            if (raw.at(0) != '\t') {
                // A vendor line ("1002  Advanced ..."); the class lists
                // at the end begin with "C ".
                in_vendor = raw.size() > 4 && QString::fromLatin1(raw.left(4)).toLower() == vendor
                            && raw.at(4) == ' ';
                continue;
            }
            if (!in_vendor || raw.size() < 7 || raw.at(1) == '\t')
                continue;  // a subsystem line
            if (QString::fromLatin1(raw.mid(1, 4)).toLower() == device && raw.at(5) == ' ')
                return QString::fromUtf8(raw.mid(6)).trimmed();
        }
        return {};  // the first database the system keeps decides
    }
    return {};
}

}  // namespace

QString gpu_model_name(const QString& vendor_id, const QString& device_id, const QString& revision,
                       const QString& root)
{
    const QString vendor = bare_id(vendor_id);
    const QString device = bare_id(device_id);
    if (vendor.isEmpty() || device.isEmpty())
        return {};
    const QString maker = maker_of_pci(QStringLiteral("0x") + vendor);
    if (maker == QLatin1String("amd")) {
        const QString name = amdgpu_marketing_name(device, bare_id(revision), root);
        if (!name.isEmpty())
            return name;
    }
    QString name = pci_ids_device_name(vendor, device, root);
    if (name.isEmpty())
        return {};
    // "TigerLake-LP GT2 [Iris Xe Graphics]": the bracket holds the model.
    const qsizetype open = name.lastIndexOf(QLatin1Char('['));
    if (open >= 0 && name.endsWith(QLatin1Char(']')))
        name = name.mid(open + 1, name.size() - open - 2).trimmed();
    const QString label = maker_label(maker);
    if (!label.isEmpty() && !name.startsWith(label, Qt::CaseInsensitive))
        name = label + QLatin1Char(' ') + name;
    return name;
}

QString gpu_model_name(const QString& device_dir, const QString& root)
{
    const auto id = [&](const char* file) {
        const auto text = hostroot::read_trimmed(device_dir + QLatin1Char('/') + QLatin1String(file));
        return text ? QString::fromLatin1(*text) : QString();
    };
    return gpu_model_name(id("vendor"), id("device"), id("revision"), root);
}

}  // namespace vendor
