#pragma once
// The common base of the sysfs GPU readers (AMD, Intel): the card's DRM
// device directory and the hwmon directory chosen once at construction.
#include "zandrel/sensor.h"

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

    // The DRM root: `sysfs_root` when non-empty; else, only while
    // ZANDREL_TEST is non-empty, a non-empty `env_var`; else /sys/class/drm
    // (under the host root, which is "/" outside tests).
    static QString drm_root(const QString& sysfs_root, const char* env_var);

protected:
    // `hwmon_names` identify the GPU's own sensor chip; `env_var` may name a
    // test root in place of /sys/class/drm.
    SysfsGpuReader(const QString& card, const QString& sysfs_root, const QStringList& hwmon_names,
                   const char* env_var);

    // A file of the device directory read as a decimal integer.
    std::optional<qint64> device_int(const char* name) const;
    std::optional<qint64> hwmon_int(const char* name) const;

    QString _device;
    QString _hwmon;
};
