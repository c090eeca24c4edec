/*
 * Turns the kernel's text files into CPU load, memory figures and sensor lists. Small parsers work
 * on bytes read through hostroot, and the Reader methods scale and round what they return.
 * Temperatures and fans share one path: list_chips walks the hwmon devices by way of numbered, and
 * its caller converts the raw integers to the right unit. Only cpu_percent changes the Reader: it
 * measures against the counters its last successful call stored, so two users of one object
 * shorten each other's interval.
 */
#include "zandrel/sysmetrics.h"

#include "zandrel/numtext.h"

#include <QDir>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace sysmetrics {

namespace {

constexpr int CPU_FIELDS = 8;  // user nice system idle iowait irq softirq steal

// The first CPU_FIELDS numbers after "cpu " on the first line of /proc/stat;
// how many were there.
int cpu_fields(const QByteArray& stat, quint64 (&out)[CPU_FIELDS])
{
    const char* p = stat.constData();
    const char* e = p + stat.size();
    // The space is part of the test, so a per-CPU line such as "cpu0 ..." is refused.
    if (stat.size() < 4 || std::memcmp(p, "cpu ", 4) != 0)
        return 0;
    if (const void* eol = std::memchr(p, '\n', static_cast<size_t>(e - p)))
        e = static_cast<const char*>(eol);
    p += 4;
    int n = 0;
    while (p < e && n < CPU_FIELDS) {
        // from_chars does not skip leading blanks, so they are passed here.
        while (p < e && *p == ' ')
            ++p;
        if (p >= e)
            break;
        const auto [next, ec] = std::from_chars(p, e, out[n]);
        // A word or a number beyond 64 bits ends the count; the fields read before it still stand.
        if (ec != std::errc())
            break;
        ++n;
        p = next;
    }
    return n;
}

// "Key:   123 kB" -> 123 * 1024; nothing when the key is missing, the value
// is not an integer or the bytes do not fit in 64 bits.
std::optional<qint64> meminfo_value(const QByteArray& text, const char* key)
{
    const size_t klen = std::strlen(key);
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!eol)
            eol = end;
        // The colon must follow the key directly, so "MemTotal" cannot match a longer key that
        // starts with it. The length test comes first to keep both reads inside the line.
        if (static_cast<size_t>(eol - p) > klen && std::memcmp(p, key, klen) == 0 && p[klen] == ':') {
            const char* v = p + klen + 1;
            const char* ve = eol;
            while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t' || ve[-1] == '\r'))
                --ve;
            qint64 mult = 1;
            // A figure without the unit counts as plain bytes. With it, "16384 kB" gives 16384 *
            // 1024 = 16777216.
            if (ve - v >= 3 && std::memcmp(ve - 3, " kB", 3) == 0) {
                ve -= 3;
                mult = 1024;
            }
            const auto value = hostroot::parse_int(v, ve);
            // The first line with the key decides: a bad value ends the search.
            if (!value)
                return std::nullopt;
            qint64 bytes = 0;
            if (__builtin_mul_overflow(*value, mult, &bytes))
                return std::nullopt;
            return bytes;
        }
        p = eol + 1;
    }
    return std::nullopt;
}

// Numbered entries "<prefix>N<suffix>" of a directory, by N.
std::vector<std::pair<int, QString>> numbered(const QString& dir, const QString& prefix, const QString& suffix)
{
    std::vector<std::pair<int, QString>> out;
    const QStringList names = QDir(dir).entryList({prefix + QLatin1Char('*') + suffix},
                                                  QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names) {
        // For "temp10_input" the middle is "10". The glob also lets through names whose middle is
        // no number, and the conversion drops those.
        const QString mid = n.mid(prefix.size(), n.size() - prefix.size() - suffix.size());
        bool ok = false;
        const int num = mid.toInt(&ok);
        if (ok && num >= 0)
            out.emplace_back(num, n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One reading before scaling: value is the integer as the input file gives it.
struct RawEntry {
    QString label;
    qint64 value;
    QString input;
};

// Chips of one sensor kind ("temp" or "fan"), merged by name.
std::vector<std::pair<QString, std::vector<RawEntry>>> list_chips(const QString& root, const QString& kind)
{
    std::vector<std::pair<QString, std::vector<RawEntry>>> chips;
    const QString base = hostroot::path(root, QStringLiteral("/sys/class/hwmon"));
    for (const auto& [num, dev] : numbered(base, QStringLiteral("hwmon"), QString())) {
        const QString dir = base + QLatin1Char('/') + dev;
        const auto name = hostroot::read_trimmed(dir + QStringLiteral("/name"));
        if (!name)
            continue;
        const QString chip = QString::fromUtf8(*name);
        std::vector<RawEntry> entries;
        for (const auto& [n, file] : numbered(dir, kind, QStringLiteral("_input"))) {
            const QString input = dir + QLatin1Char('/') + file;
            const auto v = hostroot::read_int(input);
            if (!v)
                continue;
            const auto label = hostroot::read_trimmed(dir + QLatin1Char('/') + kind + QString::number(n) +
                                                      QStringLiteral("_label"));
            entries.push_back({label ? QString::fromUtf8(*label) : QString(), *v, input});
        }
        // If hwmon1 and hwmon4 are both named "nvme", the entries of hwmon4 are appended to those
        // of hwmon1.
        auto it = std::find_if(chips.begin(), chips.end(), [&](const auto& c) { return c.first == chip; });
        if (it == chips.end())
            chips.emplace_back(chip, std::move(entries));
        else
            it->second.insert(it->second.end(), entries.begin(), entries.end());
    }
    // Empty chips go only after the merge, so a first device without readable entries still holds
    // the place for a later one of the same name.
    std::erase_if(chips, [](const auto& c) { return c.second.empty(); });
    return chips;
}

}  // namespace

double round1(double value)
{
    const std::string text = numtext::fixed_std(value, 1);
    double out = 0.0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    (void)p;
    return ec == std::errc() ? out : value;
}

// Members initialise in the order the class declares them, so _root must stay ahead of the two
// paths built from it.
Reader::Reader(const QString& root)
    : _root(root.isEmpty() ? hostroot::root() : root),
      _stat_path(hostroot::encode(hostroot::path(_root, QStringLiteral("/proc/stat")))),
      _meminfo_path(hostroot::encode(hostroot::path(_root, QStringLiteral("/proc/meminfo"))))
{
}

double Reader::cpu_percent()
{
    // The "cpu" line comes first; one read of the head holds it.
    const auto stat = hostroot::read_head(_stat_path, 4096);
    if (!stat)
        return reading::UNAVAILABLE;
    quint64 f[CPU_FIELDS] = {};
    const int n = cpu_fields(*stat, f);
    // Idle is the fourth field, so a shorter line gives no load. Returning here leaves _base
    // untouched, and the next good call covers the whole gap.
    if (n < 4)
        return reading::UNAVAILABLE;
    // Guest time is already part of user and nice. Each counter's change
    // is taken on its own: one that went backwards adds nothing, instead of
    // cancelling the time the others gained.
    quint64 total = 0;
    quint64 idle = 0;
    for (int i = 0; i < CPU_FIELDS; ++i) {
        const quint64 delta = f[i] > _base[i] ? f[i] - _base[i] : 0;
        total += delta;
        if (i == 3 || i == 4)
            idle += delta;
        // Stored even when the counter fell, so the next delta starts from the lower value.
        _base[i] = f[i];
    }
    if (total == 0)
        return 0.0;
    // idle is a part of total, so the subtraction cannot wrap. Deltas of user 30, system 10, idle
    // 50 and iowait 10 make total 100, idle 60 and the result 40.0.
    const double busy = static_cast<double>(total - idle) / static_cast<double>(total) * 100.0;
    return round1(std::clamp(busy, 0.0, 100.0));
}

std::optional<MemoryInfo> Reader::memory() const
{
    // MemTotal and MemAvailable are the first and third lines.
    const auto text = hostroot::read_head(_meminfo_path, 4096);
    if (!text)
        return std::nullopt;
    const auto total = meminfo_value(*text, "MemTotal");
    const auto avail = meminfo_value(*text, "MemAvailable");
    // These tests also guard the division below: total is above 0 and the used part lies between 0
    // and total, so percent stays within 0 to 100.
    if (!total || !avail || *total <= 0 || *avail < 0 || *avail > *total)
        return std::nullopt;
    MemoryInfo m;
    m.total = *total;
    m.available = *avail;
    m.percent = round1(static_cast<double>(*total - *avail) / static_cast<double>(*total) * 100.0);
    return m;
}

// Each call lists the devices and reads labels and values anew. Inputs are in millidegrees: 45500
// becomes 45.5.
std::vector<TempChip> Reader::temperatures() const
{
    std::vector<TempChip> out;
    for (auto& [name, raw] : list_chips(_root, QStringLiteral("temp"))) {
        TempChip chip{name, {}};
        for (const RawEntry& e : raw)
            chip.entries.push_back({e.label, static_cast<double>(e.value) / 1000.0, e.input});
        out.push_back(std::move(chip));
    }
    return out;
}

// Takes the same path as temperatures but without scaling, since hwmon gives fan speeds in RPM.
std::vector<FanChip> Reader::fans() const
{
    std::vector<FanChip> out;
    for (auto& [name, raw] : list_chips(_root, QStringLiteral("fan"))) {
        FanChip chip{name, {}};
        for (const RawEntry& e : raw)
            chip.entries.push_back({e.label, static_cast<double>(e.value), e.input});
        out.push_back(std::move(chip));
    }
    return out;
}

// Reads one known sensor without walking the devices; nothing when the file does not read as an
// integer.
std::optional<double> Reader::read_temp(const QByteArray& encoded_input)
{
    const auto v = hostroot::read_int(encoded_input);
    if (!v)
        return std::nullopt;
    return static_cast<double>(*v) / 1000.0;
}

std::optional<double> Reader::read_temp(const QString& input)
{
    return read_temp(hostroot::encode(input));
}

}  // namespace sysmetrics
