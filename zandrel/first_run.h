#pragma once
// GPU detection and the first-run choice of the GPU to watch.
//
// detect_gpus() lists what the monitor can read: NVIDIA devices through
// NVML first, then AMD and Intel cards found in DRM sysfs. run_if_needed(),
// called at start-up before the main window exists, stores the only GPU
// silently or lets the user pick one of several in a modal chooser, once
// per configuration (`first_run_done`).
#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class Config;
class QListWidget;

// One GPU found by detection.
struct GpuCandidate {
    // NVML: the device index. sysfs: the number of candidates listed
    // before it (its position in the whole list).
    int index = 0;
    // NVML: the device's name. sysfs: the card's model ("AMD Radeon RX 7800
    // XT", vendor::gpu_model_name), with its card when another candidate has
    // the same name; "AMD GPU (card1)", "Intel GPU (card0)" when no name
    // database knows it.
    QString name;
    // "nvml", "amdgpu" or "intel" (the values of `gpu_backend`).
    QString backend;
    // The DRM card directory (card0, ...); sysfs candidates only.
    std::optional<QString> card;

    bool operator==(const GpuCandidate&) const = default;
};

namespace first_run {

// NVML devices first (any NVML failure ends that step, keeping the devices
// listed before it; NVML is not shut down), then every DRM card whose
// hwmon chip is "amdgpu", "xe" or "i915", once per card. The sysfs paths
// <drm>/card*/device/hwmon/hwmon*/name are taken in text order, so the
// first matching hwmon of a card decides its backend. `drm_root` empty:
// /sys/class/drm under the host root (ZANDREL_SYSFS_ROOT in tests).
// Never fails; an empty list means no readable GPU.
std::vector<GpuCandidate> detect_gpus(const QString& drm_root = QString());

// Sets `gpu_index` and `gpu_backend`, and `gpu_card` when the candidate has
// a card (an NVML candidate leaves it as it is).
void apply_gpu(Config& config, const GpuCandidate& gpu);

// The start-up step: nothing once `first_run_done` is true; else detect,
// apply a single GPU or ask the user among several, and mark the first run
// done whatever the outcome.
void run_if_needed(Config& config);

}  // namespace first_run

// The modal chooser shown on a first run with several GPUs.
class FirstRunDialog : public QDialog {
    Q_OBJECT
public:
    explicit FirstRunDialog(const std::vector<GpuCandidate>& gpus, QWidget* parent = nullptr);

    // The candidate chosen with "Start Monitoring", or nothing.
    std::optional<GpuCandidate> selected_gpu() const { return _selected; }
    QListWidget* list() const { return _list; }

public slots:
    void _accept();

private:
    std::vector<GpuCandidate> _gpus;
    std::optional<GpuCandidate> _selected;
    QListWidget* _list = nullptr;
};
