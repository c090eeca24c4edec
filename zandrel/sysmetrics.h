#pragma once
// The system-metrics reader: CPU load, memory and the hwmon temperature and
// fan sensors, read from /proc and /sys under a host root (hostroot.h).
//
// Sensor order, stable across calls and documented here because callers
// pick "the first entry" of a chip:
// - hwmon devices (<root>/sys/class/hwmon/hwmonN) are taken in increasing
//   N, compared as numbers (hwmon2 before hwmon10);
// - within a device, entries tempN_input (fanN_input) in increasing N, also
//   as numbers;
// - a chip is a device's trimmed `name`; devices that share a name form one
//   chip, placed where its first device stands, its entries appended in
//   device order;
// - a device whose `name` cannot be read and an entry whose input cannot be
//   read as an integer are left out; a chip without entries is not listed.
// An entry's label is its trimmed tempN_label (fanN_label), or an empty
// text when there is none.
#include "zandrel/hostroot.h"
#include "zandrel/reading.h"

#include <QString>

#include <optional>
#include <vector>

namespace sysmetrics {

struct TempEntry {
    QString label;
    double current = 0.0;  // °C
    QString input;         // path of the tempN_input file
};

struct TempChip {
    QString name;
    std::vector<TempEntry> entries;
};

struct FanEntry {
    QString label;
    double current = 0.0;  // RPM
    QString input;         // path of the fanN_input file
};

struct FanChip {
    QString name;
    std::vector<FanEntry> entries;
};

struct MemoryInfo {
    qint64 total = 0;      // bytes (MemTotal)
    qint64 available = 0;  // bytes (MemAvailable)
    double percent = 0.0;  // (total - available) / total * 100, one decimal
};

class Reader {
public:
    // An empty root means hostroot::root(), worked out here once.
    explicit Reader(const QString& root = QString());

    const QString& root() const { return _root; }

    // Share of non-idle time over all CPUs since the previous call on this
    // object (the first call: since boot), in percent rounded to one
    // decimal. Idle and I/O-wait time count as idle. A counter that went
    // backwards (iowait does on some kernels) adds nothing. Unavailable
    // (reading.h) when /proc/stat cannot be read (the baseline is then
    // kept); 0.0 when no time has passed.
    double cpu_percent();

    // MemTotal and MemAvailable of /proc/meminfo; nothing when either is
    // missing or impossible: a total that is not positive or whose bytes
    // exceed 64 bits, an available figure below 0 or above the total.
    std::optional<MemoryInfo> memory() const;

    std::vector<TempChip> temperatures() const;
    std::vector<FanChip> fans() const;

    // One tempN_input file read as °C (millidegrees / 1000).
    static std::optional<double> read_temp(const QString& input);
    // The same for a path already encoded (hostroot::encode).
    static std::optional<double> read_temp(const QByteArray& encoded_input);

private:
    QString _root;
    QByteArray _stat_path;     // <root>/proc/stat, encoded
    QByteArray _meminfo_path;  // <root>/proc/meminfo, encoded
    // The counters of the previous cpu_percent() call: user nice system
    // idle iowait irq softirq steal (0 before the first call: since boot).
    quint64 _base[8] = {};
};

// `value` rounded to one decimal: the one-decimal number nearest to the
// double's exact value, an exact tie going to the even digit.
double round1(double value);

}  // namespace sysmetrics
