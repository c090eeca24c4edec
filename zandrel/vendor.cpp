#include "zandrel/vendor.h"

#include "zandrel/amd.h"
#include "zandrel/intel.h"
#include "zandrel/nvidia.h"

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

const QStringList& cpu_temp_chips()
{
    static const QStringList chips{QLatin1String(HWMON_CORETEMP), QLatin1String(HWMON_K10TEMP),
                                   QLatin1String(HWMON_ZENPOWER)};
    return chips;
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
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& prefix) { return chip.startsWith(prefix, Qt::CaseSensitive); });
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

}  // namespace vendor
