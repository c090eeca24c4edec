#pragma once
// CPU package power of Intel processors from the RAPL energy counter of
// package 0, and the opt-in switch that makes the counters readable by the
// members of one group, which the user who switches it on joins, through a
// udev rule installed with pkexec.
//
// The counter is a side channel (PLATYPUS), which is why the kernel hides
// it from users by default: the switch opens it to the group's members
// only, and switching off closes it again and removes the group. Only the
// switch runs as root, reading never does. Files are read under a host
// root (zandrel/hostroot.h); an empty `root` means hostroot::root().
#include "zandrel/timebase.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace cpu_power {

// One counter sample: microjoules and the monotonic time in seconds.
struct RaplCounterState {
    qint64 counter_uj = 0;
    double time_s = 0.0;

    bool operator==(const RaplCounterState&) const = default;
};

struct Reading {
    std::optional<double> watts;
    std::optional<RaplCounterState> state;
};

// The installed rule file, the group it names, its text, and the two root
// scripts.
extern const char RULE_PATH[];
extern const char GROUP[];
extern const char RULE_TEXT[];
extern const char ENABLE_SCRIPT[];
extern const char DISABLE_SCRIPT[];

// The package-0 RAPL directory exists.
bool is_supported(const QString& root = QString());
// The counter file is readable by this user right now (nothing is read).
bool is_enabled(const QString& root = QString());
// The rule is installed and this user is a member of its group: the
// counter is readable now, or from the user's next login on (a new group
// membership does not reach a running session).
bool is_granted(const QString& root = QString());
// Installs the rule through pkexec (one polkit prompt), adds the user to
// the group and opens the counters to it; true only when the script
// succeeded and the counter is readable afterwards or granted for the next
// login. Without RAPL: false and no prompt.
bool enable(const QString& root = QString());
// Removes the rule, gives the counters back to root alone and deletes the
// group; true when the script succeeded.
bool disable();

// Seconds on a monotonic clock.
using Clock = timebase::Clock;

// Watts from the counter's growth since `prev`. No watts on the first call,
// when no time has passed, or when the counter went back (a wrap; the new
// value becomes the base). No watts and no state when the counter cannot be
// read.
Reading read_w(const std::optional<RaplCounterState>& prev, const QString& root = QString(),
               const Clock& clock = timebase::monotonic_seconds);

}  // namespace cpu_power
