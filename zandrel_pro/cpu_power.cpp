#include "zandrel_pro/cpu_power.h"

#include "zandrel/hostroot.h"
#include "zandrel/runner.h"
#include "zandrel/system_groups.h"
#include "zandrel/system_tools.h"
#include "zandrel/timebase.h"
#include "zandrel/vendor.h"

#include <QFileInfo>

#include <unistd.h>

namespace cpu_power {

const char RULE_PATH[] = "/etc/udev/rules.d/99-zandrel-rapl.rules";
const char GROUP[] = "zandrel-rapl";

// At every boot the rule hands each RAPL zone's energy counter to the group
// (mode 0440): its members, and only they, read the CPU package power.
const char RULE_TEXT[] =
    "# Zandrel Pro: opt-in CPU power read access (Intel RAPL) for the members of zandrel-rapl.\n"
    "# Re-exposes the RAPL side-channel (PLATYPUS) to them. Remove to revert.\n"
    "SUBSYSTEM==\"powercap\", ACTION==\"add\", KERNEL==\"" ZANDREL_RAPL_ZONE ":*\", "
    "RUN+=\"/bin/chgrp zandrel-rapl /sys/class/powercap/%k/energy_uj\", "
    "RUN+=\"/bin/chmod 0440 /sys/class/powercap/%k/energy_uj\"\n";

// The user who asked (PKEXEC_UID, set by pkexec) joins the group; the rule
// text arrives on standard input, so nothing the user can change sits
// between writing and installing it; the counters present now are handed
// over at once. A membership reaches the user's session at the next login.
const char ENABLE_SCRIPT[] = ZANDREL_ROOT_SCRIPT_PATH
    "user=''\n"
    "[ -n \"${PKEXEC_UID:-}\" ] && user=$(getent passwd \"$PKEXEC_UID\" | cut -d: -f1)\n"
    "[ -n \"$user\" ]"
    " && { getent group zandrel-rapl >/dev/null || groupadd -r zandrel-rapl; }"
    " && usermod -aG zandrel-rapl \"$user\""
    " && mkdir -p /etc/udev/rules.d"
    " && cat > /etc/udev/rules.d/99-zandrel-rapl.rules"
    " && udevadm control --reload-rules"
    " && for f in /sys/class/powercap/" ZANDREL_RAPL_ZONE ":*/energy_uj; do"
    " [ -e \"$f\" ] || continue; chgrp zandrel-rapl \"$f\" && chmod 0440 \"$f\" || exit 1; done\n";

// Takes all of it back: the rule, the counters' group and mode (root's
// alone, as the kernel makes them), and the group with every membership in
// it.
const char DISABLE_SCRIPT[] = ZANDREL_ROOT_SCRIPT_PATH
    "rm -f /etc/udev/rules.d/99-zandrel-rapl.rules"
    " && udevadm control --reload-rules"
    " && for f in /sys/class/powercap/" ZANDREL_RAPL_ZONE ":*/energy_uj; do"
    " [ -e \"$f\" ] || continue; chown 0:0 \"$f\" && chmod 0400 \"$f\" || exit 1; done"
    " && { ! getent group zandrel-rapl >/dev/null || groupdel zandrel-rapl; }\n";

namespace {

constexpr int SCRIPT_TIMEOUT_MS = 120 * 1000;

QString base(const QString& root)
{
    return root.isEmpty() ? hostroot::root() : root;
}

QString rapl_dir(const QString& root)
{
    return hostroot::path(base(root), QStringLiteral("/sys/class/powercap/" ZANDREL_RAPL_ZONE ":0"));
}

QString counter_file(const QString& root)
{
    return rapl_dir(root) + QStringLiteral("/energy_uj");
}

bool run_root_script(const char* script, const QByteArray& input)
{
    runner::Options opt;
    opt.timeout_ms = SCRIPT_TIMEOUT_MS;
    opt.input = input;
    return runner::run(system_tools::pkexec(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromUtf8(script)}),
                       opt)
        .ok();
}

}  // namespace

bool is_supported(const QString& root)
{
    return QFileInfo(rapl_dir(root)).isDir();
}

QString unsupported_reason(const QString& root)
{
    if (is_supported(root))
        return {};
    if (!QFileInfo(hostroot::path(base(root), QStringLiteral("/sys/class/powercap"))).isDir())
        return QStringLiteral("Not available: this system has no power-capping interface (/sys/class/powercap), "
                              "as in most virtual machines.");
    return QStringLiteral("Not available: no RAPL energy counter on this machine (the intel_rapl driver is not "
                          "loaded, or the CPU has none).");
}

bool is_enabled(const QString& root)
{
    return ::access(counter_file(root).toLocal8Bit().constData(), R_OK) == 0;
}

bool is_granted(const QString& root)
{
    if (!QFileInfo::exists(hostroot::path(base(root), QLatin1String(RULE_PATH))))
        return false;
    const std::optional<QStringList> members = system_groups::members(QLatin1String(GROUP), root);
    return members && members->contains(system_groups::user_name());
}

bool enable(const QString& root)
{
    if (!is_supported(root))
        return false;
    if (!run_root_script(ENABLE_SCRIPT, QByteArray(RULE_TEXT)))
        return false;
    return is_enabled(root) || is_granted(root);
}

bool disable()
{
    return run_root_script(DISABLE_SCRIPT, QByteArray());
}

Reading read_w(const std::optional<RaplCounterState>& prev, const QString& root, const Clock& clock)
{
    const auto counter = hostroot::read_int(counter_file(root));
    if (!counter)
        return {};
    const double now = clock ? clock() : timebase::monotonic_seconds();
    const RaplCounterState state{*counter, now};
    if (!prev || now <= prev->time_s || *counter < prev->counter_uj)
        return {std::nullopt, state};
    const double watts = static_cast<double>(*counter - prev->counter_uj) / 1000000.0 / (now - prev->time_s);
    return {watts, state};
}

}  // namespace cpu_power
