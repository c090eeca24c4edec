#include "zandrel/sysmetrics.h"

#include "zandrel/numtext.h"

#include <QDir>

#include <algorithm>
#include <charconv>

namespace sysmetrics {

namespace {

// The numbers after "cpu " on the first line of /proc/stat.
std::vector<quint64> cpu_fields(const QByteArray& stat)
{
    std::vector<quint64> out;
    const qsizetype eol = stat.indexOf('\n');
    const QByteArray line = stat.left(eol < 0 ? stat.size() : eol);
    if (!line.startsWith("cpu "))
        return out;
    const char* p = line.constData() + 4;
    const char* e = line.constData() + line.size();
    while (p < e) {
        while (p < e && *p == ' ')
            ++p;
        if (p >= e)
            break;
        quint64 v = 0;
        const auto [next, ec] = std::from_chars(p, e, v);
        if (ec != std::errc())
            break;
        out.push_back(v);
        p = next;
    }
    return out;
}

// "Key:   123 kB" -> 123 * 1024
std::optional<qint64> meminfo_value(const QByteArray& text, const char* key)
{
    const QByteArray k = QByteArray(key) + ':';
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype eol = text.indexOf('\n', at);
        if (eol < 0)
            eol = text.size();
        if (text.mid(at, k.size()) == k) {
            QByteArray rest = text.mid(at + k.size(), eol - at - k.size()).trimmed();
            qint64 mult = 1;
            if (rest.endsWith(" kB")) {
                rest.chop(3);
                mult = 1024;
            }
            if (auto v = hostroot::parse_int(rest))
                return *v * mult;
            return std::nullopt;
        }
        at = eol + 1;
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
        const QString mid = n.mid(prefix.size(), n.size() - prefix.size() - suffix.size());
        bool ok = false;
        const int num = mid.toInt(&ok);
        if (ok && num >= 0)
            out.emplace_back(num, n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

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
        auto it = std::find_if(chips.begin(), chips.end(), [&](const auto& c) { return c.first == chip; });
        if (it == chips.end())
            chips.emplace_back(chip, std::move(entries));
        else
            it->second.insert(it->second.end(), entries.begin(), entries.end());
    }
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

Reader::Reader(const QString& root) : _root(root.isEmpty() ? hostroot::root() : root) {}

double Reader::cpu_percent()
{
    const auto stat = hostroot::read_file(hostroot::path(_root, QStringLiteral("/proc/stat")), 4096);
    if (!stat)
        return 0.0;
    const std::vector<quint64> f = cpu_fields(*stat);
    if (f.size() < 4)
        return 0.0;
    // user nice system idle iowait irq softirq steal; guest time is already
    // part of user and nice.
    quint64 total = 0;
    for (size_t i = 0; i < std::min<size_t>(f.size(), 8); ++i)
        total += f[i];
    const quint64 idle = f[3] + (f.size() > 4 ? f[4] : 0);

    const quint64 base_total = _have_base ? _base_total : 0;
    const quint64 base_idle = _have_base ? _base_idle : 0;
    _have_base = true;
    _base_total = total;
    _base_idle = idle;
    if (total <= base_total)
        return 0.0;
    const double dt = static_cast<double>(total - base_total);
    const double di = idle >= base_idle ? static_cast<double>(idle - base_idle) : 0.0;
    const double busy = std::clamp((dt - di) / dt * 100.0, 0.0, 100.0);
    return round1(busy);
}

std::optional<MemoryInfo> Reader::memory() const
{
    const auto text = hostroot::read_file(hostroot::path(_root, QStringLiteral("/proc/meminfo")));
    if (!text)
        return std::nullopt;
    const auto total = meminfo_value(*text, "MemTotal");
    const auto avail = meminfo_value(*text, "MemAvailable");
    if (!total || !avail || *total <= 0)
        return std::nullopt;
    MemoryInfo m;
    m.total = *total;
    m.available = *avail;
    m.percent = round1(static_cast<double>(*total - *avail) / static_cast<double>(*total) * 100.0);
    return m;
}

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

std::optional<double> Reader::read_temp(const QString& input)
{
    const auto v = hostroot::read_int(input);
    if (!v)
        return std::nullopt;
    return static_cast<double>(*v) / 1000.0;
}

}  // namespace sysmetrics
