#include "zandrel_pro/cpu_power.h"

#include "zandrel/hostroot.h"
#include "zandrel/runner.h"
#include "zandrel/timebase.h"
#include "zandrel/vendor.h"

#include <QFileInfo>


#include <unistd.h>

namespace cpu_power {

const char RULE_PATH[] = "/etc/udev/rules.d/99-zandrel-rapl.rules";

const char RULE_TEXT[] =
    "# Zandrel Pro: opt-in CPU power read access (Intel RAPL).\n"
    "# Re-exposes the RAPL side-channel (PLATYPUS). Remove to revert.\n"
    "SUBSYSTEM==\"powercap\", ACTION==\"add\", KERNEL==\"intel-rapl:*\", "
    "RUN+=\"/bin/chmod -R a+r /sys/class/powercap/%k\"\n";

// The rule text arrives on standard input, so nothing the user can change
// sits between writing and installing it.
const char ENABLE_SCRIPT[] =
    "cat > /etc/udev/rules.d/99-zandrel-rapl.rules"
    " && udevadm control --reload-rules"
    " && chmod -R a+r /sys/class/powercap/intel-rapl:*";

const char DISABLE_SCRIPT[] =
    "rm -f /etc/udev/rules.d/99-zandrel-rapl.rules"
    " && udevadm control --reload-rules"
    " && chmod -R go-r /sys/class/powercap/intel-rapl:*";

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
    return runner::run({QStringLiteral("pkexec"), QStringLiteral("sh"), QStringLiteral("-c"),
                        QString::fromUtf8(script)},
                       opt)
        .ok();
}

}  // namespace

bool is_supported(const QString& root)
{
    return QFileInfo(rapl_dir(root)).isDir();
}

bool is_enabled(const QString& root)
{
    return ::access(counter_file(root).toLocal8Bit().constData(), R_OK) == 0;
}

bool enable(const QString& root)
{
    if (!is_supported(root))
        return false;
    if (!run_root_script(ENABLE_SCRIPT, QByteArray(RULE_TEXT)))
        return false;
    return is_enabled(root);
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
