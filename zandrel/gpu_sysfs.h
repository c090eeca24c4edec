#pragma once
// The common base of the sysfs GPU readers (AMD, Intel): the card's DRM
// device directory and the hwmon directory chosen once at construction.
// One stats() call opens each file it needs once.
#include "zandrel/gpu_reader.h"

#include <QString>
#include <QStringList>

class SysfsGpuReader : public GpuReader {
public:
    double temp();
    double fan_percent();
    virtual double vram_percent();
    GpuStats stats() override;
    bool has_fan() override;
    void shutdown() override {}

    // <root>/<card>/device
    const QString& device() const { return _device; }
    // The chosen hwmon directory, or empty for none.
    const QString& hwmon() const { return _hwmon; }

    // The variable that may name a test root in place of /sys/class/drm.
    static constexpr const char* TEST_ROOT_ENV = "ZANDREL_SYSFS_ROOT";

    // The DRM root: `sysfs_root` when non-empty; else, only while
    // ZANDREL_TEST is non-empty, a non-empty `env_var`; else /sys/class/drm
    // (under the host root, which is "/" outside tests).
    static QString drm_root(const QString& sysfs_root, const char* env_var = TEST_ROOT_ENV);

protected:
    // `hwmon_names` identify the GPU's own sensor chip; `env_var` may name a
    // test root in place of /sys/class/drm.
    SysfsGpuReader(const QString& card, const QString& sysfs_root, const QStringList& hwmon_names,
                   const char* env_var);

    // A file of the device directory, its path encoded for the readers.
    QByteArray device_file(const char* name) const;
    // fan1_max, read once per call.
    std::optional<qint64> fan_max() const;
    // fan1_input as a share of `max` (fan_max()), at most 100.0.
    double fan_percent(std::optional<qint64> max) const;
    static bool is_fan(std::optional<qint64> max) { return max && *max > 0; }

    QString _device;
    QString _hwmon;

private:
    // The hwmon files, encoded once (empty without a hwmon directory).
    QByteArray _temp_input;
    QByteArray _fan_input;
    QByteArray _fan_max;
};
