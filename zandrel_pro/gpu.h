#pragma once
// The machine's GPUs by PCI address, and the choice of the GPU that
// MangoHud reports the frame rate of (fps.json).
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct Gpu {
    QString name;    // display name
    QString pci;     // sysfs form with domain, e.g. 0000:01:00.0
    QString vendor;  // "intel", "nvidia", "amd" or "other"

    bool operator==(const Gpu&) const = default;
};

struct FpsConfig {
    QString gpu_pci;   // empty: MangoHud's own default GPU
    QString gpu_name;  // display name when it was chosen

    // The stored settings; defaults for a missing or unusable file.
    static FpsConfig load();
    // Writes fps.json (creating the configuration directory); false on error.
    bool save() const;
};

namespace gpu {

// $XDG_CONFIG_HOME/zandrel/fps.json
QString fps_config_path();

// The GPUs under <root>/sys/class/drm (card0 .. card9), in card order,
// each named by vendor::gpu_model_name, else by the Vulkan driver (the
// first device of its maker), else by lspci. An empty root means the
// process-wide host root ("/").
std::vector<Gpu> detect_gpus(const QString& root = {});

// "0x8086" -> "intel", "0x10de" -> "nvidia", "0x1002" -> "amd", else "other".
QString vendor_of(const QString& vendor_id);

// Vendor -> first Vulkan device name of that vendor in `vulkaninfo --summary`
// output (software rasterisers skipped). Pairs of (vendor, name).
std::vector<std::pair<QString, QString>> _parse_vulkan_names(const QString& summary);

// Name of the PCI device from `lspci -mm -s <pci>`, or nothing.
std::optional<QString> _lspci_name(const QString& pci);

// Splits a text into words by POSIX shell quoting rules (single and double
// quotes, backslash escapes). Nothing for an unbalanced quote or a
// trailing backslash.
std::optional<QStringList> split_words(const QString& text);

}  // namespace gpu
