#include "zandrel_pro/fan_sensor.h"

#include "zandrel/fileio.h"
#include "zandrel/hostroot.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/logging.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/sysmetrics.h"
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

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <sys/utsname.h>

ZANDREL_LOG_CATEGORY(lc_fan, "zandrel.pro.fan_sensor")

namespace fan_sensor {

const char MODULES_LOAD_PATH[] = "/etc/modules-load.d/zandrel-fan.conf";

namespace {

constexpr int MODINFO_TIMEOUT_MS = 3000;
constexpr int SCRIPT_TIMEOUT_MS = 60 * 1000;
constexpr int DISABLE_TIMEOUT_MS = 10 * 1000;
constexpr int MODPROBE_TIMEOUT_MS = 5000;
constexpr int SETTLE_AFTER_SCRIPT_MS = 1500;
constexpr int SETTLE_AFTER_RELOAD_MS = 1000;

QString base(const QString& root)
{
    return root.isEmpty() ? hostroot::root() : root;
}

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
    for (const QString& chip : QDir(hwmon).entryList({QStringLiteral("hwmon*")}, dirs)) {
        const QString dir = hwmon + QLatin1Char('/') + chip;
        for (const QString& f : QDir(dir).entryList({pattern}, files))
            out << dir + QLatin1Char('/') + f;
    }
    out.sort();
    return out;
}

QStringList fan_input_files(const QString& root)
{
    return hwmon_files(root, QStringLiteral("fan*_input"));
}

std::mutex g_discovery_lock;
std::map<std::pair<QString, QString>, QStringList> g_discovered;

QStringList discover(const QString& root, const QString& release)
{
    const QString tree = module_tree(root, release);
    const QStringList& deny = vendor::temperature_only_drivers();
    const bool have_modinfo = runner::available(QStringLiteral("modinfo"));
    auto describe = [&](const QString& m) { return have_modinfo ? module_description(m) : QString(); };

    QStringList hwmon_candidates;
    for (const QString& m : list_module_dir(tree + QStringLiteral("/hwmon"))) {
        if (deny.contains(m))
            continue;
        if (vendor::describes_fan_driver(describe(m)) || vendor::is_fan_chip_driver(m))
            hwmon_candidates << m;
    }

    QStringList vendor_candidates;
    if (const vendor::BoardMaker* maker = vendor::board_maker(dmi_vendor_word(root))) {
        const QString dir = tree + QStringLiteral("/platform/") + QLatin1String(maker->subdir);
        for (const QString& m : list_module_dir(dir))
            if (m.toLower().contains(QLatin1String(maker->stem)) && vendor::describes_fan_driver(describe(m)))
                vendor_candidates << m;
    }

    QStringList out;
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
    const QString rel = release.isEmpty() ? kernel_release() : release;
    return hostroot::path(base(root), QStringLiteral("/lib/modules/") + rel + QStringLiteral("/kernel/drivers"));
}

QStringList list_module_dir(const QString& dir)
{
    std::set<QString> names;
    QDirIterator it(dir, QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString file = it.fileName();
        const qsizetype ko = file.indexOf(QLatin1String(".ko"));
        if (ko < 0)
            continue;
        names.insert(file.left(ko).replace(QLatin1Char('-'), QLatin1Char('_')));
    }
    return QStringList(names.begin(), names.end());
}

QString module_description(const QString& module)
{
    if (!runner::available(QStringLiteral("modinfo")))
        return {};
    runner::Options opt;
    opt.timeout_ms = MODINFO_TIMEOUT_MS;
    const runner::Result r =
        runner::run({QStringLiteral("modinfo"), QStringLiteral("-F"), QStringLiteral("description"), module}, opt);
    if (!r.ok())
        return {};
    return QString::fromUtf8(r.out).trimmed();
}

QString dmi_vendor_word(const QString& root)
{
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
    g_discovered.emplace(key, found);
    return found;
}

void clear_discovery_cache()
{
    std::lock_guard<std::mutex> guard(g_discovery_lock);
    g_discovered.clear();
}

QString fan_load_script(const QStringList& candidates)
{
    static const QRegularExpression safe(QStringLiteral("\\A[A-Za-z0-9_]+\\z"));
    QString s = QStringLiteral("nl='\n'\n");
    for (const QString& m : candidates) {
        if (!safe.match(m).hasMatch()) {
            qCWarning(lc_fan) << "module name left out of the load script:" << m;
            continue;
        }
        QStringList cmd{QStringLiteral("modprobe -q"), m};
        cmd += vendor::fan_driver_options(m);
        s += cmd.join(QLatin1Char(' ')) + QStringLiteral(" >/dev/null 2>&1\n");
    }

    QStringList adapter_cases;
    for (const QString& name : smbus::adapter_names())
        adapter_cases << QLatin1Char('"') + name + QStringLiteral("\"*");
    QStringList addresses;
    for (int a = smbus::HUB_FIRST; a <= smbus::HUB_LAST; ++a)
        addresses << QString::number(a, 16);

    s += QStringLiteral(
        "getent group i2c >/dev/null 2>&1 || groupadd -r i2c >/dev/null 2>&1\n"
        "user=''\n"
        "if [ -n \"${PKEXEC_UID:-}\" ]; then\n"
        "    user=$(getent passwd \"$PKEXEC_UID\" 2>/dev/null | cut -d: -f1)\n"
        "fi\n"
        "if [ -n \"$user\" ]; then\n"
        "    usermod -aG i2c \"$user\" >/dev/null 2>&1\n"
        "fi\n"
        "modprobe -q i2c-dev >/dev/null 2>&1\n"
        "mkdir -p /etc/udev/rules.d >/dev/null 2>&1\n"
        "printf '%s\\n' 'KERNEL==\"i2c-[0-9]*\", MODE=\"0660\", GROUP=\"i2c\"' 2>/dev/null"
        " >/etc/udev/rules.d/70-zandrel-i2c.rules\n"
        "udevadm control --reload >/dev/null 2>&1\n"
        "udevadm trigger --subsystem-match=i2c-dev >/dev/null 2>&1\n"
        "for dev in /dev/i2c-*; do\n"
        "    [ -e \"$dev\" ] || continue\n"
        "    chgrp i2c \"$dev\" >/dev/null 2>&1\n"
        "    chmod 0660 \"$dev\" >/dev/null 2>&1\n"
        "done\n"
        "for bus in /sys/bus/i2c/devices/i2c-*; do\n"
        "    [ -r \"$bus/name\" ] || continue\n"
        "    name=$(cat \"$bus/name\" 2>/dev/null)\n"
        "    case \"$name\" in\n"
        "        %1) ;;\n"
        "        *) continue ;;\n"
        "    esac\n"
        "    n=${bus##*/i2c-}\n"
        "    for addr in %2; do\n"
        "        if [ -d \"$bus/$n-00$addr\" ]; then\n"
        "            echo \"0x$addr\" 2>/dev/null >\"$bus/delete_device\"\n"
        "        fi\n"
        "    done\n"
        "done\n"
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
        "printf '# Zandrel Pro\\n%s' \"$winners\" 2>/dev/null >%3\n"
        "printf '%s' \"$winners\"\n"
        "exit 0\n")
             .arg(adapter_cases.join(QLatin1Char('|')), addresses.join(QLatin1Char(' ')),
                  QLatin1String(MODULES_LOAD_PATH));
    return s;
}

bool fan_inputs_exist(const QString& root)
{
    return !fan_input_files(root).isEmpty();
}

void set_sleeper(Sleeper s)
{
    sleeper() = std::move(s);
}

bool is_supported(const QString& root, const QString& release)
{
    return !discover_fan_module_candidates(root, release).isEmpty();
}

bool is_enabled()
{
    return QFileInfo::exists(flag_path());
}

bool enable(const QString& root, const QString& release)
{
    const QStringList candidates = discover_fan_module_candidates(root, release);
    if (candidates.isEmpty())
        return false;
    runner::Options opt;
    opt.timeout_ms = SCRIPT_TIMEOUT_MS;
    const runner::Result r = runner::run(
        {QStringLiteral("pkexec"), QStringLiteral("sh"), QStringLiteral("-c"), fan_load_script(candidates)}, opt);
    if (!r.ok())
        return false;
    sleeper()(SETTLE_AFTER_SCRIPT_MS);
    if (!write_text(flag_path(), QByteArrayLiteral("enabled")))
        return false;
    return fan_inputs_exist(root);
}

bool disable()
{
    runner::Options opt;
    opt.timeout_ms = DISABLE_TIMEOUT_MS;
    runner::run({QStringLiteral("pkexec"), QStringLiteral("rm"), QStringLiteral("-f"),
                 QLatin1String(MODULES_LOAD_PATH)},
                opt);
    QFile::remove(flag_path());
    return true;
}

bool try_reload_if_needed(const QString& root, const QString& release)
{
    if (!is_enabled())
        return false;
    if (fan_inputs_exist(root))
        return true;
    const auto list = hostroot::read_file(hostroot::path(base(root), QLatin1String(MODULES_LOAD_PATH)));
    if (list) {
        for (const QByteArray& raw : list->split('\n')) {
            const QString name = QString::fromUtf8(raw).trimmed();
            if (name.isEmpty() || name.startsWith(QLatin1Char('#')))
                continue;
            runner::Options opt;
            opt.timeout_ms = MODPROBE_TIMEOUT_MS;
            runner::run({QStringLiteral("modprobe"), name}, opt);
        }
        sleeper()(SETTLE_AFTER_RELOAD_MS);
        if (fan_inputs_exist(root))
            return true;
    }
    return enable(root, release);
}

std::vector<FanReading> list_fans(const QString& root)
{
    std::vector<FanReading> out;
    for (const QString& input : fan_input_files(root)) {
        const auto rpm = hostroot::read_int(input);
        if (!rpm)
            continue;
        const QString dir = QFileInfo(input).path();
        const auto chip = hostroot::read_trimmed(dir + QStringLiteral("/name"));
        if (!chip)
            continue;
        const qsizetype at = input.lastIndexOf(QLatin1String("fan"));
        const QString n = input.mid(at + 3, input.size() - at - 3 - 6);
        QString label = QStringLiteral("fan") + n;
        const QString label_file = dir + QStringLiteral("/fan") + n + QStringLiteral("_label");
        if (QFileInfo::exists(label_file)) {
            const auto text = hostroot::read_trimmed(label_file);
            if (!text)
                continue;
            label = QString::fromUtf8(*text);
        }
        out.push_back({QString::fromUtf8(*chip), label, *rpm});
    }
    if (!out.empty())
        return out;

    for (const sysmetrics::FanChip& chip : sysmetrics::Reader(base(root)).fans()) {
        int number = 0;
        for (const sysmetrics::FanEntry& fan : chip.entries) {
            ++number;
            const QString label = fan.label.isEmpty() ? QStringLiteral("fan%1").arg(number) : fan.label;
            out.push_back({chip.name, label, static_cast<long long>(fan.current)});
        }
    }
    return out;
}

std::optional<CpuFanSelection> get_cpu_fan_sensor()
{
    const std::optional<QJsonDocument> doc = fileio::read_json(choice_path());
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
    if (!write_text(choice_path(), o.dump()))
        qCWarning(lc_fan) << "cannot write" << choice_path();
}

long long cpu_fan_rpm(const QString& root)
{
    if (const auto choice = get_cpu_fan_sensor()) {
        for (const FanReading& f : list_fans(root))
            if (f.chip == choice->chip && f.label == choice->label)
                return f.rpm;
    }
    const std::vector<sysmetrics::FanChip> chips = sysmetrics::Reader(base(root)).fans();
    for (const auto& chip : chips)
        for (const auto& fan : chip.entries)
            if (fan.current > 0 && fan.label.toLower().contains(QLatin1String("cpu")))
                return static_cast<long long>(fan.current);
    for (const auto& chip : chips)
        for (const auto& fan : chip.entries)
            if (fan.current > 0)
                return static_cast<long long>(fan.current);
    for (const QString& input : fan_input_files(root)) {
        const auto v = hostroot::read_int(input);
        if (v && *v > 0)
            return *v;
    }
    return 0;
}

}  // namespace fan_sensor
