/*
 * Parses the kernel's per-interface byte counters, picks a default interface from them and turns
 * successive readings into rates. Two parsers read the same text: interface_lines lists the lines
 * for listing and choosing, while parse_counters walks to one named line without splitting the
 * rest. NetSampler keeps the previous counters and their time, and a sample divides the difference
 * by the elapsed seconds. A failed reading drops the stored counters, so the next good one starts
 * over instead of spanning the gap.
 */
#include "zandrel_pro/net_io.h"

#include "zandrel/hostroot.h"
#include "zandrel/reading.h"
#include "zandrel/timebase.h"

#include <QByteArrayList>

#include <algorithm>
#include <time.h>

namespace net_io {

namespace {

QString proc_net_dev(const QString& root)
{
    return hostroot::path(root.isEmpty() ? hostroot::root() : root, QStringLiteral("/proc/net/dev"));
}

std::optional<QByteArray> read_dev(const QString& root)
{
    return hostroot::read_file(proc_net_dev(root));
}

// The interface lines (after the two headers) that contain a colon after a
// name, split into the trimmed name and the counter fields.
struct Line {
    QString name;
    QByteArrayList fields;
};

std::vector<Line> interface_lines(const QByteArray& text)
{
    std::vector<Line> out;
    const QByteArrayList lines = text.split('\n');
    // Starting at index 2 passes over the headers; the empty piece after a final newline has no
    // colon and drops out below.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        Line l;
        l.name = QString::fromUtf8(line.left(colon).trimmed());
        if (l.name.isEmpty())
            continue;
        l.fields = line.mid(colon + 1).simplified().split(' ');
        // Splitting an empty text still gives one empty field; clearing it lets callers test
        // fields.isEmpty() for a line without counters.
        if (l.fields.size() == 1 && l.fields.front().isEmpty())
            l.fields.clear();
        out.push_back(std::move(l));
    }
    return out;
}

std::optional<quint64> parse_count(const QByteArray& field)
{
    bool ok = false;
    const quint64 v = field.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool skipped(const QString& name)
{
    // A prefix match, so "docker" covers docker0, while "br-" leaves a bridge called br0 on offer.
    return std::any_of(SKIP_PREFIXES.begin(), SKIP_PREFIXES.end(),
                       [&](const QString& p) { return name.startsWith(p); });
}

QStringList listed(const QByteArray& text)
{
    QStringList out;
    for (const Line& l : interface_lines(text)) {
        if (!skipped(l.name))
            out << l.name;
    }
    return out;
}

}  // namespace

const QStringList SKIP_PREFIXES = {
    QStringLiteral("lo"),    QStringLiteral("docker"), QStringLiteral("veth"), QStringLiteral("br-"),
    QStringLiteral("virbr"), QStringLiteral("tun"),    QStringLiteral("tap"),
};

QStringList list_interfaces(const QString& root)
{
    const auto text = read_dev(root);
    return text ? listed(*text) : QStringList();
}

QString default_interface(const QString& root)
{
    const QStringList names = list_interfaces(root);
    if (names.isEmpty())
        return QString();
    QString best = names.front();
    // The file is read again, as the counters may have moved since listing.
    const auto text = read_dev(root);
    if (!text)
        return best;
    // -1 lies below any count, so the first readable line replaces the fallback even at 0 bytes;
    // after that only a strictly larger count does.
    qint64 best_count = -1;
    for (const Line& l : interface_lines(*text)) {
        if (!names.contains(l.name))
            continue;
        const auto rx = l.fields.isEmpty() ? std::nullopt : parse_count(l.fields.front());
        // An unreadable first counter ends the search, and the best line found before it, or else
        // the first listed name, stands.
        if (!rx)
            break;
        // Counters beyond the signed range still compare above -1.
        const qint64 count = *rx > quint64(INT64_MAX) ? INT64_MAX : static_cast<qint64>(*rx);
        if (count > best_count) {
            best_count = count;
            best = l.name;
        }
    }
    return best;
}

std::optional<Counters> parse_counters(const QByteArray& text, const QString& iface)
{
    // Walks the lines in place: the sampler calls this once a second and
    // needs one line of the file.
    const QByteArray name = iface.toUtf8();
    qsizetype at = 0;
    for (int line = 0; at < text.size(); ++line) {
        qsizetype eol = text.indexOf('\n', at);
        if (eol < 0)
            eol = text.size();
        const QByteArrayView l(text.constData() + at, eol - at);
        at = eol + 1;
        if (line < 2)
            continue;
        const qsizetype colon = l.indexOf(':');
        if (colon < 0 || l.first(colon).trimmed() != name)
            continue;
        // Received bytes are field 1, transmitted bytes field 9.
        quint64 fields[9] = {};
        int n = 0;
        const QByteArrayView rest = l.sliced(colon + 1);
        qsizetype i = 0;
        while (n < 9) {
            while (i < rest.size() && is_space(rest[i]))
                ++i;
            if (i == rest.size())
                break;
            const qsizetype start = i;
            while (i < rest.size() && !is_space(rest[i]))
                ++i;
            // Index 0 is received and index 8 transmitted; the seven between are counted but not
            // parsed, so odd text there does not fail the line.
            if (n == 0 || n == 8) {
                const auto v = parse_count(rest.sliced(start, i - start).toByteArray());
                if (!v)
                    return std::nullopt;
                fields[n] = *v;
            }
            ++n;
        }
        // A line cut short before the ninth field is malformed, even when its received count was
        // readable.
        if (n < 9)
            return std::nullopt;
        return Counters{fields[0], fields[8]};
    }
    return std::nullopt;
}

NetSampler::NetSampler(const QString& root, Clock clock)
    : _dev(proc_net_dev(root)), _clock(clock ? std::move(clock) : Clock(timebase::monotonic_seconds))
{
}

std::pair<double, double> NetSampler::sample(const QString& iface)
{
    const double now = _clock();
    std::optional<Counters> cur;
    _missing = false;
    if (const auto text = _dev.read()) {
        cur = parse_counters(*text, iface);
        // parse_counters gives nothing for an absent name and for a malformed line alike; a second
        // look at the names tells them apart, so a malformed line does not count as missing.
        if (!cur && !iface.isEmpty()) {
            const std::vector<Line> lines = interface_lines(*text);
            _missing = std::none_of(lines.begin(), lines.end(), [&](const Line& l) { return l.name == iface; });
        }
    }

    if (!cur) {
        // No counters (no such interface, a malformed line, no file): the
        // rates are unknown, not 0. The next counters prime again.
        _prev.reset();
        _prev_time = now;
        return {reading::UNAVAILABLE, reading::UNAVAILABLE};
    }
    // A rate needs two readings: the first one only primes the sampler,
    // and gives no rate yet, never a made-up 0.
    if (!_prev) {
        _prev = cur;
        _prev_time = now;
        return {reading::UNAVAILABLE, reading::UNAVAILABLE};
    }
    const double dt = now - _prev_time;
    // No time has passed, so there is nothing to divide by; _prev stays, and the next call
    // measures from it.
    if (dt <= 0.0)
        return {reading::UNAVAILABLE, reading::UNAVAILABLE};

    // A count that went back, as after a counter reset, gives 0.0, since the unsigned subtraction
    // would wrap to a huge number. 5,000,000 more bytes over 2 s give 2.5.
    auto rate = [dt](quint64 now_count, quint64 prev_count) {
        if (now_count <= prev_count)
            return 0.0;
        return static_cast<double>(now_count - prev_count) / dt / 1'000'000.0;
    };
    const std::pair<double, double> out{rate(cur->rx, _prev->rx), rate(cur->tx, _prev->tx)};
    _prev = cur;
    _prev_time = now;
    return out;
}

}  // namespace net_io
