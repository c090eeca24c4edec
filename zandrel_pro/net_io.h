#pragma once
// Network interfaces and receive/transmit rates from /proc/net/dev.
//
// /proc/net/dev as read: two header lines, then one line per interface:
// the name (possibly indented), a colon, whitespace-separated counters;
// field 1 after the colon is received bytes, field 9 transmitted bytes.
//
// Every function reads under a host root (hostroot.h); an empty root means
// hostroot::root().
#include "zandrel/kept_file.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace net_io {

// Interfaces whose names begin with one of these are not offered.
extern const QStringList SKIP_PREFIXES;

// Every interface of /proc/net/dev in file order, without the skipped
// prefixes; a read failure gives an empty list.
QStringList list_interfaces(const QString& root = QString());

// The listed interface with the largest received byte count (a tie keeps
// the earlier line); "" when none is listed.
QString default_interface(const QString& root = QString());

struct Counters {
    quint64 rx = 0;  // received bytes
    quint64 tx = 0;  // transmitted bytes
};

// The counters of one interface in a /proc/net/dev text; nothing when the
// interface is missing or its line is malformed.
std::optional<Counters> parse_counters(const QByteArray& text, const QString& iface);

// Turns the cumulative counters of one interface into rates. The callers
// make a new sampler when the interface changes.
class NetSampler {
public:
    // Monotonic seconds.
    using Clock = std::function<double()>;

    // `clock` defaults to the monotonic clock, `root` to hostroot::root().
    explicit NetSampler(const QString& root = QString(), Clock clock = Clock());

    // (received, transmitted) in decimal megabytes per second since the
    // previous call. The first call for the interface's counters only
    // primes the sampler: both are unavailable (reading.h) until a second
    // reading gives a rate, as they are without counters (no such
    // interface, an empty name, a malformed line or no file), after which
    // the next counters prime again.
    std::pair<double, double> sample(const QString& iface);
    // The last sample read /proc/net/dev and found no interface of the
    // name it was given (not for an empty name).
    bool missing() const { return _missing; }

private:
    hostroot::KeptFile _dev;  // /proc/net/dev, kept open
    Clock _clock;
    std::optional<Counters> _prev;
    double _prev_time = 0.0;
    bool _missing = false;
};

}  // namespace net_io
