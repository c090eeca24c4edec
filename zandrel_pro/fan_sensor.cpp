/*
 * Picks kernel modules that may expose fans, has a root shell script load them, and reads the fans
 * that then show up under hwmon. enable() feeds the discovered candidates into the script, runs it
 * through pkexec, waits, and looks for fan inputs. The script leaves a module list behind, which
 * try_reload_if_needed() works through before it falls back to enable(). disable() runs the undo
 * script first and drops the flag file last. Discovery results are kept per root and release
 * behind a mutex, and an atomic counter tells readers when to look for the CPU fan again.
 */
#include "zandrel_pro/fan_sensor.h"

#include "zandrel/fileio.h"
#include "zandrel/hostroot.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/kept_files.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/sysmetrics.h"
#include "zandrel/system_groups.h"
#include "zandrel/system_tools.h"
#include "zandrel/vendor.h"
#include "zandrel_pro/smbus.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <sys/utsname.h>

ZANDREL_LOG_CATEGORY(lc_fan, "zandrel.pro.fan_sensor")

namespace fan_sensor {

// The load script gets these two paths and the group name from the constants, but DISABLE_SCRIPT
// spells all three out and I2C_RULE_TEXT spells out the group. Change them together, or switching
// off would leave behind what switching on created.
const char MODULES_LOAD_PATH[] = "/etc/modules-load.d/zandrel-fan.conf";
const char I2C_RULE_PATH[] = "/etc/udev/rules.d/70-zandrel-i2c.rules";
const char SMBUS_GROUP[] = "zandrel-smbus";

// The SMBus host adapters of Intel (i801) and AMD (piix4) chipsets carry the
// memory modules' SPD hubs; matched by the driver of the adapter's PCI
// device, so no other i2c bus (a display's, a battery charger's, a USB
// bridge's) ever reaches the group.
const char I2C_RULE_TEXT[] =
    "# Zandrel Pro: opt-in SMBus access for the memory-module temperatures, for the members of zandrel-smbus.\n"
    "# Only the chipset's SMBus host adapters (i801, piix4). Remove to revert.\n"
    "SUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-[0-9]*\", DRIVERS==\"i801_smbus\", MODE=\"0660\", GROUP=\"zandrel-smbus\"\n"
    "SUBSYSTEM==\"i2c-dev\", KERNEL==\"i2c-[0-9]*\", DRIVERS==\"piix4_smbus\", MODE=\"0660\", GROUP=\"zandrel-smbus\"\n";

// Takes back what the load script set up: the boot-time module list, the
// rule, the group's hold on the adapters (back to root alone, then whatever
// other rules say) and the group with every membership in it. Modules
// already loaded stay until the next boot.
const char DISABLE_SCRIPT[] = ZANDREL_ROOT_SCRIPT_PATH
    "rm -f /etc/modules-load.d/zandrel-fan.conf /etc/udev/rules.d/70-zandrel-i2c.rules || exit 1\n"
    "udevadm control --reload >/dev/null 2>&1\n"
    "gid=$(getent group zandrel-smbus | cut -d: -f3)\n"
    "if [ -n \"$gid\" ]; then\n"
    "    for node in /dev/i2c-*; do\n"
    "        [ -c \"$node\" ] || continue\n"
    "        [ \"$(stat -c %g \"$node\")\" = \"$gid\" ] || continue\n"
    "        chown 0:0 \"$node\" && chmod 0600 \"$node\" || exit 1\n"
    "    done\n"
    "fi\n"
    "udevadm trigger --subsystem-match=i2c-dev >/dev/null 2>&1\n"
    "if [ -n \"$gid\" ]; then\n"
    "    groupdel zandrel-smbus || exit 1\n"
    "fi\n"
    "exit 0\n";

// The load script joins these names with "|" into a shell case pattern, which picks the adapters
// to open at once. I2C_RULE_TEXT names the same drivers on its own for later boots, so both lists
// must agree.
const QStringList& smbus_drivers()
{
    static const QStringList drivers{QStringLiteral("i801_smbus"), QStringLiteral("piix4_smbus")};
    return drivers;
}

namespace {

constexpr int MODINFO_TIMEOUT_MS = 3000;
// Covers the whole pkexec run, so the time the user spends at the password prompt counts as well.
constexpr int SCRIPT_TIMEOUT_MS = 60 * 1000;
constexpr int MODPROBE_TIMEOUT_MS = 5000;
constexpr int SETTLE_AFTER_SCRIPT_MS = 1500;
constexpr int SETTLE_AFTER_RELOAD_MS = 1000;

// Resolves an empty root here, so that the helpers and the discovery cache work with the real
// prefix and never with two spellings of the same one.
QString base(const QString& root)
{
    return root.isEmpty() ? hostroot::root() : root;
}

// Returns a reference to one function-local object, which is how set_sleeper() replaces it. No
// lock guards it, so a replacement must not overlap with a running enable() or
// try_reload_if_needed().
Sleeper& sleeper()
{
    static Sleeper s = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    return s;
}

// Every <root>/sys/class/hwmon/hwmon*/<pattern>, sorted as text.
QStringList hwmon_files(const QString& root, const QString& pattern)
{
    const QString hwmon = hostroot::path(base(root), QStringLiteral("/sys/class/hwmon"));
    QStringList out;
    const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot | QDir::CaseSensitive;
    const QDir::Filters files = QDir::Files | QDir::System | QDir::CaseSensitive;
    // The hwmon entries in sysfs are links to directories; the Dirs filter follows them, so they
    // are listed like plain directories.
    for (const QString& chip : QDir(hwmon).entryList({QStringLiteral("hwmon*")}, dirs)) {
        const QString dir = hwmon + QLatin1Char('/') + chip;
        for (const QString& f : QDir(dir).entryList({pattern}, files))
            out << dir + QLatin1Char('/') + f;
    }
    // The order is by characters, not by number: hwmon10 comes before hwmon2, and fan10_input
    // before fan1_input because "0" sorts before "_". This order decides which fan the "first fan"
    // choices in cpu_fan() return.
    out.sort();
    return out;
}

QStringList fan_input_files(const QString& root)
{
    return hwmon_files(root, QStringLiteral("fan*_input"));
}

// One fanN_input of a chip that may carry the CPU's fan.
struct FanInput {
    QString chip;
    QString label;
    long long rpm = 0;
    std::optional<long long> max_rpm;  // fanN_max above 0
    QString input;                     // the fanN_input file
};

// The readable fans of every hwmon chip but a graphics card's, in path
// order: the speed; the chip's trimmed name; the label from fanN_label
// (else "fanN"). A fan whose files cannot be read is skipped.
std::vector<FanInput> fan_inputs(const QString& root)
{
    std::vector<FanInput> out;
    for (const QString& input : fan_input_files(root)) {
        const auto rpm = hostroot::read_int(input);
        // An input that exists but gives no number is dropped here, while fan_inputs_exist() still
        // counts it.
        if (!rpm)
            continue;
        const QString dir = QFileInfo(input).path();
        const auto chip = hostroot::read_trimmed(dir + QStringLiteral("/name"));
        if (!chip || vendor::is_gpu_hwmon_chip(QString::fromUtf8(*chip)))
            continue;
        // Searches from the end, so a "fan" earlier in the path, for example in the root's name,
        // is not taken for the file name.
        const qsizetype at = input.lastIndexOf(QLatin1String("fan"));
        // Cuts out the number between "fan" (3 characters) and "_input" (6). For fan12_input the
        // tail is 11 characters long, and 11 - 3 - 6 = 2 leaves "12".
        const QString n = input.mid(at + 3, input.size() - at - 3 - 6);
        QString label = QStringLiteral("fan") + n;
        const QString label_file = dir + QStringLiteral("/fan") + n + QStringLiteral("_label");
        // Only a missing label file leads to the "fanN" name. A label file that exists but cannot
        // be read drops the fan, so it never appears under a name that differs from the one a
        // stored choice holds.
        if (QFileInfo::exists(label_file)) {
            const auto text = hostroot::read_trimmed(label_file);
            if (!text)
                continue;
            label = QString::fromUtf8(*text);
        }
        std::optional<long long> max = hostroot::read_int(dir + QStringLiteral("/fan") + n + QStringLiteral("_max"));
        // A maximum of 0 or below is treated as not known, so a caller may divide by max_rpm
        // whenever it is set.
        if (max && *max <= 0)
            max.reset();
        out.push_back({QString::fromUtf8(*chip), label, *rpm, max, input});
    }
    return out;
}

// The fans the kernel's fan chips list when no fanN_input answers under
// hwmon directly (no maximum known), a graphics card's left out.
std::vector<FanInput> chip_fans(const QString& root)
{
    std::vector<FanInput> out;
    for (const sysmetrics::FanChip& chip : sysmetrics::Reader(base(root)).fans()) {
        if (vendor::is_gpu_hwmon_chip(chip.name))
            continue;
        int number = 0;
        for (const sysmetrics::FanEntry& fan : chip.entries) {
            // Counts the labelled fans too, so the name gives the place in the chip's list: if
            // only the third entry lacks a label, it becomes "fan3", not "fan1".
            ++number;
            const QString label = fan.label.isEmpty() ? QStringLiteral("fan%1").arg(number) : fan.label;
            out.push_back({chip.name, label, static_cast<long long>(fan.current), std::nullopt, fan.input});
        }
    }
    return out;
}

// Only a change in the value means something, not its size, so readers should compare for
// "different" rather than "greater"; an unsigned counter wraps to 0.
std::atomic<unsigned> g_fan_generation{0};

// Guards g_discovered. It is held during the whole discovery, so nothing called from discover()
// may take it again: std::mutex is not recursive.
std::mutex g_discovery_lock;
std::map<std::pair<QString, QString>, QStringList> g_discovered;

// The uncached discovery. Its caller holds g_discovery_lock and passes a root and release that are
// already resolved. A module is judged by its modinfo description, and hwmon modules may also
// qualify by name alone.
QStringList discover(const QString& root, const QString& release)
{
    const QString tree = module_tree(root, release);
    const QStringList& deny = vendor::temperature_only_drivers();
    // Looked up once for the whole run. Without modinfo each description is the empty string, and
    // no process is started per module.
    const bool have_modinfo = !system_tools::path(QStringLiteral("modinfo")).isEmpty();
    auto describe = [&](const QString& m) { return have_modinfo ? module_description(m) : QString(); };

    QStringList hwmon_candidates;
    for (const QString& m : list_module_dir(tree + QStringLiteral("/hwmon"))) {
        // Tested before describe(), so a denied driver costs no modinfo process.
        if (deny.contains(m))
            continue;
        // The name test runs only when the description did not qualify the module, so a known fan
        // chip driver with a vague or missing description still gets in.
        if (vendor::describes_fan_driver(describe(m)) || vendor::is_fan_chip_driver(m))
            hwmon_candidates << m;
    }

    QStringList vendor_candidates;
    // Without a known board maker the vendor list stays empty and only the hwmon modules count.
    if (const vendor::BoardMaker* maker = vendor::board_maker(dmi_vendor_word(root))) {
        const QString dir = tree + QStringLiteral("/platform/") + QLatin1String(maker->subdir);
        // The cheap name test stands first, so modinfo runs only for modules that carry the
        // maker's stem.
        for (const QString& m : list_module_dir(dir))
            if (m.toLower().contains(QLatin1String(maker->stem)) && vendor::describes_fan_driver(describe(m)))
                vendor_candidates << m;
    }

    QStringList out;
    // Keeps the first occurrence, and this order becomes the load order in the script. Vendor
    // modules a, b and hwmon modules b, c give a, b, c.
    for (const QString& m : vendor_candidates + hwmon_candidates)
        if (!out.contains(m))
            out << m;
    return out;
}

bool write_text(const QString& path, const QByteArray& data)
{
    if (!paths::make_dirs(QFileInfo(path).absolutePath()))
        return false;
    return fileio::replace(path, data);
}

}  // namespace

// The switch is the mere existence of this file; is_enabled() does not read its content.
QString flag_path()
{
    return paths::config_dir() + QStringLiteral("/fan_sensor_enabled");
}

QString choice_path()
{
    return paths::config_dir() + QStringLiteral("/cpu_fan_sensor.json");
}

QString kernel_release()
{
    struct utsname u {};
    if (::uname(&u) != 0)
        return {};
    return QString::fromLocal8Bit(u.release);
}

QString module_tree(const QString& root, const QString& release)
{
    // If uname fails as well, the release stays empty and the path has no version directory in it,
    // so a discovery there normally finds nothing instead of reporting an error.
    const QString rel = release.isEmpty() ? kernel_release() : release;
    return hostroot::path(base(root), QStringLiteral("/lib/modules/") + rel + QStringLiteral("/kernel/drivers"));
}

QStringList list_module_dir(const QString& dir)
{
    // The set does both the sorting and the removal of duplicates, for instance when a module lies
    // in the tree both plain and compressed.
    std::set<QString> names;
    QDirIterator it(dir, QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString file = it.fileName();
        // Cutting at the first ".ko" also handles compressed modules: "abc-core.ko.zst" becomes
        // "abc_core". The underscore form is the one the kernel itself reports, and "-" would not
        // pass the name test in fan_load_script().
        const qsizetype ko = file.indexOf(QLatin1String(".ko"));
        if (ko < 0)
            continue;
        names.insert(file.left(ko).replace(QLatin1Char('-'), QLatin1Char('_')));
    }
    return QStringList(names.begin(), names.end());
}

QString module_description(const QString& module)
{
    // What modinfo says decides which modules the root script loads: it is
    // the system's own, never one found on the user's PATH.
    const QStringList cmd =
        system_tools::command(QStringLiteral("modinfo"), {QStringLiteral("-F"), QStringLiteral("description"), module});
    if (cmd.isEmpty())
        return {};
    runner::Options opt;
    opt.timeout_ms = MODINFO_TIMEOUT_MS;
    const runner::Result r = runner::run(cmd, opt);
    // A modinfo that fails or runs into the timeout counts as "no description", so one bad module
    // cannot stop the discovery.
    if (!r.ok())
        return {};
    return QString::fromUtf8(r.out).trimmed();
}

QString dmi_vendor_word(const QString& root)
{
    // The system vendor is asked only when the board vendor is missing or empty. "Example Boards
    // Inc." gives "example", the word that board_maker() is given.
    for (const char* file : {"/sys/class/dmi/id/board_vendor", "/sys/class/dmi/id/sys_vendor"}) {
        const auto text = hostroot::read_trimmed(hostroot::path(base(root), QLatin1String(file)));
        if (!text || text->isEmpty())
            continue;
        const QStringList words =
            QString::fromUtf8(*text).toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        return words.isEmpty() ? QString() : words.first();
    }
    return {};
}

QStringList discover_fan_module_candidates(const QString& root, const QString& release)
{
    // One modinfo per module of the tree makes this slow (often over a
    // hundred processes), so each (root, release) is looked at once per
    // process; a caller that comes while another discovers waits for that
    // one result instead of starting its own.
    const std::pair<QString, QString> key{base(root), release.isEmpty() ? kernel_release() : release};
    std::lock_guard<std::mutex> guard(g_discovery_lock);
    const auto it = g_discovered.find(key);
    if (it != g_discovered.end())
        return it->second;
    const QStringList found = discover(key.first, key.second);
    // An empty result is remembered too. Modules installed later are not noticed until the process
    // restarts or clear_discovery_cache() runs.
    g_discovered.emplace(key, found);
    return found;
}

// Takes the same lock as the discovery, so it waits for one that is under way and then discards
// its result as well.
void clear_discovery_cache()
{
    std::lock_guard<std::mutex> guard(g_discovery_lock);
    g_discovered.clear();
}

// Builds the script in three steps whose order matters: load the candidates, open the SMBus
// adapters, then see which chips have fans. The last step can only find chips whose drivers the
// first one has loaded.
QString fan_load_script(const QStringList& candidates)
{
    // The names go unquoted into a script that runs as root, so this pattern is what keeps other
    // shell text out. \A and \z tie it to the whole string; "$" would also accept a name that ends
    // in a newline.
    static const QRegularExpression safe(QStringLiteral("\\A[A-Za-z0-9_]+\\z"));
    // The "\n" between the quotes is a real line break in the finished script, so the shell
    // variable nl holds one newline. The winners loop below uses it to end each name.
    QString s = QStringLiteral(ZANDREL_ROOT_SCRIPT_PATH "nl='\n'\n");
    for (const QString& m : candidates) {
        if (!safe.match(m).hasMatch()) {
            qCWarning(lc_fan) << "module name left out of the load script:" << m;
            continue;
        }
        // The exit status is not looked at: a module for hardware that is not present is expected
        // to fail. Whether a module was of use is decided later, from the fan inputs under hwmon.
        QStringList cmd{QStringLiteral("modprobe -q"), m};
        cmd += vendor::fan_driver_options(m);
        s += cmd.join(QLatin1Char(' ')) + QStringLiteral(" >/dev/null 2>&1\n");
    }

    // Hexadecimal without a prefix, both ends included: address 80 becomes "50". The script builds
    // the device directory "<bus>-0050" and the value "0x50" from it, so an address must have
    // exactly two hex digits.
    QStringList addresses;
    for (int a = smbus::HUB_FIRST; a <= smbus::HUB_LAST; ++a)
        addresses << QString::number(a, 16);

    // The user joins the group; the rule gives it the host's SMBus adapters
    // (and no other i2c bus) at every boot, and the adapters present now at
    // once. The memory modules' SPD hubs on them are freed from the kernel's
    // own drivers.
    s += QStringLiteral(
        "getent group %1 >/dev/null 2>&1 || groupadd -r %1 >/dev/null 2>&1\n"
        "user=''\n"
        "if [ -n \"${PKEXEC_UID:-}\" ]; then\n"
        "    user=$(getent passwd \"$PKEXEC_UID\" 2>/dev/null | cut -d: -f1)\n"
        "fi\n"
        "if [ -n \"$user\" ]; then\n"
        "    usermod -aG %1 \"$user\" >/dev/null 2>&1\n"
        "fi\n"
        "modprobe -q i2c-dev >/dev/null 2>&1\n"
        "mkdir -p /etc/udev/rules.d >/dev/null 2>&1\n"
        "cat >%2 2>/dev/null <<'RULE'\n"
        "%3"
        "RULE\n"
        "udevadm control --reload >/dev/null 2>&1\n"
        "udevadm trigger --subsystem-match=i2c-dev >/dev/null 2>&1\n"
        "smbus_adapter() {\n"
        "    parent=$(readlink -f \"$1/..\" 2>/dev/null) || return 1\n"
        "    driver=$(readlink -f \"$parent/driver\" 2>/dev/null) || return 1\n"
        "    case \"${driver##*/}\" in\n"
        "        %4) return 0 ;;\n"
        "    esac\n"
        "    return 1\n"
        "}\n"
        "for dev in /sys/class/i2c-dev/i2c-*; do\n"
        "    [ -e \"$dev\" ] || continue\n"
        "    smbus_adapter \"$dev/device\" || continue\n"
        "    node=/dev/${dev##*/}\n"
        "    [ -c \"$node\" ] || continue\n"
        "    chgrp %1 \"$node\" >/dev/null 2>&1\n"
        "    chmod 0660 \"$node\" >/dev/null 2>&1\n"
        "done\n"
        "for bus in /sys/bus/i2c/devices/i2c-*; do\n"
        "    [ -e \"$bus\" ] || continue\n"
        "    smbus_adapter \"$bus\" || continue\n"
        "    n=${bus##*/i2c-}\n"
        "    for addr in %5; do\n"
        "        if [ -d \"$bus/$n-00$addr\" ]; then\n"
        "            echo \"0x$addr\" 2>/dev/null >\"$bus/delete_device\"\n"
        "        fi\n"
        "    done\n"
        "done\n")
             .arg(QLatin1String(SMBUS_GROUP), QLatin1String(I2C_RULE_PATH), QLatin1String(I2C_RULE_TEXT),
                  smbus_drivers().join(QLatin1Char('|')), addresses.join(QLatin1Char(' ')));
    // Collects the module behind each hwmon chip that has a fan input, found through its driver
    // link or else by the chip's name. grep -Fqx compares whole lines, so two chips of one module
    // give one entry, and a name that is part of another still counts as new. The list file is
    // overwritten each time and holds only its heading when nothing was found. The closing "exit
    // 0" means that success says nothing about fans; enable() checks for those itself.
    // QString::arg replaces only numbered markers, so the "%s" of printf stays.
    s += QStringLiteral(
        "winners=''\n"
        "for hw in /sys/class/hwmon/hwmon*; do\n"
        "    [ -f \"$hw/name\" ] || continue\n"
        "    fan=''\n"
        "    for f in \"$hw\"/fan*_input; do\n"
        "        if [ -e \"$f\" ]; then fan=1; break; fi\n"
        "    done\n"
        "    [ -n \"$fan\" ] || continue\n"
        "    mod=''\n"
        "    if [ -e \"$hw/device/driver/module\" ]; then\n"
        "        link=$(readlink -f \"$hw/device/driver/module\" 2>/dev/null)\n"
        "        mod=${link##*/}\n"
        "    fi\n"
        "    [ -n \"$mod\" ] || mod=$(cat \"$hw/name\" 2>/dev/null)\n"
        "    [ -n \"$mod\" ] || continue\n"
        "    if ! printf '%s' \"$winners\" | grep -Fqx -- \"$mod\"; then\n"
        "        winners=\"$winners$mod$nl\"\n"
        "    fi\n"
        "done\n"
        "mkdir -p /etc/modules-load.d >/dev/null 2>&1\n"
        "printf '# Zandrel Pro\\n%s' \"$winners\" 2>/dev/null >%1\n"
        "printf '%s' \"$winners\"\n"
        "exit 0\n")
             .arg(QLatin1String(MODULES_LOAD_PATH));
    return s;
}

// Goes by file names alone. An unreadable input or a graphics card's fan counts here, although
// list_fans() leaves both out, so true does not promise that a CPU fan can be read.
bool fan_inputs_exist(const QString& root)
{
    return !fan_input_files(root).isEmpty();
}

// The function must not be empty, because calling an empty std::function throws
// std::bad_function_call.
void set_sleeper(Sleeper s)
{
    sleeper() = std::move(s);
}

// The first call for a root and release runs the full discovery and can take long; later calls
// read the cache.
bool is_supported(const QString& root, const QString& release)
{
    return !discover_fan_module_candidates(root, release).isEmpty();
}

bool is_enabled()
{
    return QFileInfo::exists(flag_path());
}

// Returning false does not always mean that nothing changed: the script may have run and the flag
// may be written while no fan input appeared.
bool enable(const QString& root, const QString& release)
{
    const QStringList candidates = discover_fan_module_candidates(root, release);
    if (candidates.isEmpty())
        return false;
    runner::Options opt;
    opt.timeout_ms = SCRIPT_TIMEOUT_MS;
    const runner::Result r =
        runner::run(system_tools::pkexec(QStringLiteral("sh"), {QStringLiteral("-c"), fan_load_script(candidates)}), opt);
    // The load script ends with "exit 0", so this mainly catches a refused prompt, a timeout or a
    // pkexec that could not start. Nothing is recorded then.
    if (!r.ok())
        return false;
    // A freshly loaded driver may need a moment before its hwmon files exist; checking at once
    // could miss them.
    sleeper()(SETTLE_AFTER_SCRIPT_MS);
    // Raised before the flag is written, so readers look again even if that write fails: the
    // drivers are loaded by now.
    ++g_fan_generation;
    // Written whether or not fans turned up, so that try_reload_if_needed() can try again later.
    if (!write_text(flag_path(), QByteArrayLiteral("enabled")))
        return false;
    return fan_inputs_exist(root);
}

// One leftover of the three is enough, so an installation that was partly removed by hand still
// gets cleaned up. Loaded modules do not count, since the undo script does not unload them.
bool root_part_installed(const QString& root)
{
    const QString b = base(root);
    return QFileInfo::exists(hostroot::path(b, QLatin1String(MODULES_LOAD_PATH)))
        || QFileInfo::exists(hostroot::path(b, QLatin1String(I2C_RULE_PATH)))
        || system_groups::members(QLatin1String(SMBUS_GROUP), b).has_value();
}

bool disable(const QString& root)
{
    // Nothing left of the root part (removed by hand, or never made): no
    // prompt for nothing.
    if (root_part_installed(root)) {
        runner::Options opt;
        opt.timeout_ms = SCRIPT_TIMEOUT_MS;
        const runner::Result r = runner::run(
            system_tools::pkexec(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(DISABLE_SCRIPT)}), opt);
        // Refused or failed: the grants stay, and so does the switch.
        if (!r.ok())
            return false;
    }
    // Reached after the undo script succeeded, or when there was nothing to undo.
    QFile::remove(flag_path());
    return true;
}

// Goes from cheap to costly: fans already there, then the stored list without a prompt, then
// enable() with one.
bool try_reload_if_needed(const QString& root, const QString& release)
{
    if (!is_enabled())
        return false;
    if (fan_inputs_exist(root))
        return true;
    const auto list = hostroot::read_file(hostroot::path(base(root), QLatin1String(MODULES_LOAD_PATH)));
    if (list) {
        // The load script writes a "#" heading and one name per line. "# Zandrel Pro\nabc\n"
        // splits into three pieces, of which only "abc" is loaded; the last is the empty rest
        // after the final newline.
        for (const QByteArray& raw : list->split('\n')) {
            const QString name = QString::fromUtf8(raw).trimmed();
            if (name.isEmpty() || name.startsWith(QLatin1Char('#')))
                continue;
            runner::Options opt;
            opt.timeout_ms = MODPROBE_TIMEOUT_MS;
            // The result is ignored, since only the fan inputs checked below count. The calls run
            // one after another, so two modules that hang cost 2 x 5000 ms plus the 1000 ms wait
            // before enable() is tried.
            runner::run(system_tools::command(QStringLiteral("modprobe"), {name}), opt);
        }
        sleeper()(SETTLE_AFTER_RELOAD_MS);
        ++g_fan_generation;
        if (fan_inputs_exist(root))
            return true;
    }
    return enable(root, release);
}

std::vector<FanReading> list_fans(const QString& root)
{
    std::vector<FanReading> out;
    for (const FanInput& f : fan_inputs(root))
        out.push_back({f.chip, f.label, f.rpm});
    // One usable hwmon fan is enough to leave the second source out; the two lists are never
    // mixed, so no fan appears twice.
    if (!out.empty())
        return out;
    for (const FanInput& f : chip_fans(root))
        out.push_back({f.chip, f.label, f.rpm});
    return out;
}

std::optional<CpuFanSelection> get_cpu_fan_sensor()
{
    const std::optional<QJsonDocument> doc = fileio::read_json(choice_path());
    // A missing or malformed file, or a value that is not a string, reads as "no choice", and
    // cpu_fan() then guesses.
    if (!doc || !doc->isObject())
        return std::nullopt;
    const QJsonObject o = doc->object();
    const QJsonValue chip = o.value(QStringLiteral("chip"));
    const QJsonValue label = o.value(QStringLiteral("label"));
    if (!chip.isString() || !label.isString())
        return std::nullopt;
    return CpuFanSelection{chip.toString(), label.toString()};
}

void set_cpu_fan_sensor(const QString& chip, const QString& label)
{
    json::Value o = json::Value::object();
    o.add(QStringLiteral("chip"), chip).add(QStringLiteral("label"), label);
    // A choice that cannot be saved is said on screen (KeptFiles) and saved
    // again at the retry interval until a save succeeds.
    QString error;
    // The steps form a chain: the file is replaced only if the directory exists and
    // keep_if_unreadable() agrees. `error` is the only signal for the outcome, so each failing
    // step must fill it, or the choice would be reported as saved.
    const QString dir = QFileInfo(choice_path()).absolutePath();
    if (!paths::make_dirs(dir))
        error = QStringLiteral("cannot create ") + dir;
    else if (KeptFiles::instance().keep_if_unreadable(choice_path(), fileio::SETTINGS_MAX_BYTES,
                                                       KeptFiles::json_object, QStringLiteral("CPU fan choice"), &error))
        fileio::replace(choice_path(), o.dump(), {}, &error);
    if (error.isEmpty()) {
        KeptFiles::instance().write_succeeded(QString::fromLatin1(unsaved::CPU_FAN_CHOICE));
    } else {
        qCWarning(lc_fan).noquote() << QStringLiteral("cannot write %1: %2").arg(choice_path(), error);
        // Captures copies of both strings, because the retry runs after this call has returned and
        // references would dangle by then.
        KeptFiles::instance().write_failed(QString::fromLatin1(unsaved::CPU_FAN_CHOICE), choice_path(), error,
                                           [chip, label] { set_cpu_fan_sensor(chip, label); });
    }
    // Raised even when the save failed. Each retry passes here too, so readers look again once the
    // choice has reached the file that cpu_fan() reads.
    ++g_fan_generation;
}

std::optional<CpuFan> cpu_fan(const QString& root)
{
    std::vector<CpuFan> fans;
    for (const FanInput& f : fan_inputs(root))
        fans.push_back({f.chip, f.label, f.rpm, f.max_rpm, f.input});
    // This source knows no maximum speed, so max_rpm stays unset for its fans.
    if (fans.empty())
        for (const FanInput& f : chip_fans(root))
            fans.push_back({f.chip, f.label, f.rpm, std::nullopt, f.input});
    if (fans.empty())
        return std::nullopt;

    // Chip and label must both match exactly, and the first match in list order wins. A chosen fan
    // that is no longer present does not end the search; the guesses below take over.
    if (const auto choice = get_cpu_fan_sensor()) {
        for (const CpuFan& f : fans)
            if (f.chip == choice->chip && f.label == choice->label)
                return f;
    }
    // Stopped fans are passed over here. With "Case" at 900, "CPU Fan" at 0 and "fan3" at 1200
    // RPM, this loop finds nothing and the next one returns "Case".
    for (const CpuFan& f : fans)
        if (f.rpm > 0 && f.label.toLower().contains(QLatin1String("cpu")))
            return f;
    for (const CpuFan& f : fans)
        if (f.rpm > 0)
            return f;
    // All fans stand still and none was chosen. The list is not empty at this point, so front() is
    // valid.
    return fans.front();
}

unsigned fan_generation()
{
    return g_fan_generation.load();
}

}  // namespace fan_sensor
