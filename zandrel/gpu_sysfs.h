#pragma once
// The common base of the sysfs GPU readers (AMD, Intel): the card's DRM
// directories and the hwmon directory chosen once at construction. Every
// value is a fresh read of one small file, kept open from its first read
// (hostroot::KeptFile), so a refresh opens nothing; a file the card did not
// have at construction is never looked for. A value the card's files do not
// give is reading::UNAVAILABLE.
//
// Besides the three values of the core's gauges the readers give what the
// Pro dashboard shows of the card (load, fan, power, current and highest
// clock), so that one piece of code knows each driver's files.
#include "zandrel/gpu_reader.h"
#include "zandrel/kept_file.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class SysfsGpuReader : public GpuReader {
public:
    // temp1_input in °C.
    double temp();
    // The fan's share: fan1_input against fan1_max, or, without a
    // tachometer, pwm1 against 255.
    double fan_percent();
    // VRAM in use, %; unavailable in the base.
    virtual double vram_percent();
    // GPU load, %; unavailable in the base.
    virtual double usage_percent();
    // Board power in watts: power1_average, else power1_input (µW), else
    // the rate of the energy1_input counter (µJ) between two calls, which
    // is unavailable at the first call.
    double power_w();
    // Current and highest graphics clock in MHz; unavailable in the base.
    virtual double clock_mhz();
    virtual double max_clock_mhz();

    GpuStats stats() override;
    // A fan with a tachometer maximum (fan1_max > 0) or a pwm1 duty.
    bool has_fan() override;
    void shutdown() override {}

    // <root>/<card>/device
    const QString& device() const { return _device; }
    // <root>/<card>
    const QString& card_dir() const { return _card_dir; }
    // The chosen hwmon directory, or empty for none.
    const QString& hwmon() const { return _hwmon; }

    // Seconds of a monotonic clock, for the energy counter's rate (tests).
    void set_clock(std::function<double()> seconds) { _seconds = std::move(seconds); }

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

    // A file of the device directory, of the card directory and of the
    // hwmon directory, to be kept open; without a path (never read) when it
    // does not exist now, or without a hwmon directory.
    static hostroot::KeptFile kept(const QString& path);
    hostroot::KeptFile device_file(const char* name) const;
    hostroot::KeptFile card_file(const char* name) const;
    hostroot::KeptFile hwmon_file(const char* name) const;
    // An integer file as a double, or unavailable.
    static double read_number(hostroot::KeptFile& file);
    // The first of `files` that reads as an integer, as a double.
    static double first_number(std::initializer_list<hostroot::KeptFile*> files);
    // fan1_max, read once per call.
    std::optional<qint64> fan_max() const;
    // The fan's share with `max` (fan_max()) already read.
    double fan_percent(std::optional<qint64> max) const;
    bool fan_present(std::optional<qint64> max) const;

    QString _device;
    QString _card_dir;
    QString _hwmon;

private:
    // The hwmon files, kept open (reading one does not change the reader).
    mutable hostroot::KeptFile _temp_input;
    mutable hostroot::KeptFile _fan_input;
    mutable hostroot::KeptFile _fan_max;
    mutable hostroot::KeptFile _pwm;
    mutable hostroot::KeptFile _power_average;
    mutable hostroot::KeptFile _power_input;
    mutable hostroot::KeptFile _energy;
    std::function<double()> _seconds;
    // The energy counter at the previous power_w() call: µJ and seconds.
    std::optional<std::pair<double, double>> _last_energy;
};
