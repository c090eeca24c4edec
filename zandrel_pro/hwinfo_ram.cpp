#include "zandrel_pro/hwinfo_ram.h"

#include "zandrel/diag.h"
#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/sysmetrics.h"
#include "zandrel/system_tools.h"
#include "zandrel_pro/hwinfo.h"
#include "zandrel_pro/smbus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

ZANDREL_LOG_CATEGORY(lc_ram, "zandrel.pro.hwinfo")

namespace hwinfo {

namespace {

constexpr int DMIDECODE_TIMEOUT_MS = 30 * 1000;

using Record = QMap<QString, QString>;
using Locator = RamInventory::Locator;

struct Totals {
    std::vector<long long> sizes;
    std::set<QString> types;
    std::set<long long> speeds;
    std::set<QString> makers;
    QStringList lines;
    std::vector<int> module_slots;
    std::vector<Locator> locators;
};

// The whole number at the start of `text`, if any.
std::optional<long long> leading_number(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const long long v = m.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<long long> size_gb(const QString& size)
{
    if (size.isEmpty() || size.contains(QLatin1String("No Module")) || size.contains(QLatin1String("Unknown")))
        return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\s*(GB|MB)"));
    const auto m = re.match(size);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    long long v = m.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (m.captured(2) == QLatin1String("MB"))
        v /= 1024;
    if (v <= 0)
        return std::nullopt;
    return v;
}

QString short_maker(const QString& maker)
{
    static const QRegularExpression intl(QStringLiteral("\\s+intl\\.?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression gskill(QStringLiteral("^g\\s+skill"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString s = maker;
    s.remove(intl);
    s = s.trimmed();
    s.replace(gskill, QStringLiteral("G.Skill"));
    return s;
}

QString cas_latency(const QString& part)
{
    static const QRegularExpression re(QStringLiteral("[Cc][Ll]?(\\d\\d)"));
    const auto m = re.match(part);
    return m.hasMatch() ? QStringLiteral("CL") + m.captured(1) : QString();
}

void close_record(const Record& r, Totals& t)
{
    const auto size = size_gb(r.value(QStringLiteral("Size")));
    if (!size)
        return;
    t.sizes.push_back(*size);
    const QString locator = r.value(QStringLiteral("Locator"));
    const QString bank = r.value(QStringLiteral("Bank Locator"));
    t.locators.push_back({locator, bank});
    t.module_slots.push_back(module_slot(locator, bank));

    const QString type = r.value(QStringLiteral("Type"));
    const bool has_type = !type.isEmpty() && type != QLatin1String("Unknown") && type != QLatin1String("Other");
    if (has_type)
        t.types.insert(type);

    QString speed_text = r.value(QStringLiteral("Configured Memory Speed"));
    if (speed_text.isEmpty())
        speed_text = r.value(QStringLiteral("Speed"));
    std::optional<long long> speed = leading_number(speed_text);
    if (speed && *speed <= 0)
        speed.reset();
    if (speed)
        t.speeds.insert(*speed);

    const QString maker = r.value(QStringLiteral("Manufacturer"));
    const bool has_maker =
        !maker.isEmpty() && !maker.contains(QLatin1String("Unknown")) && maker != QLatin1String("NO DIMM");
    if (has_maker)
        t.makers.insert(maker);

    QString part = r.value(QStringLiteral("Part Number")).trimmed();
    if (part == QLatin1String("Unknown") || part == QLatin1String("NO DIMM"))
        part.clear();

    QStringList line{numtext::integer(*size) + QStringLiteral("GB")};
    if (has_type)
        line << (speed ? type + QLatin1Char('-') + numtext::integer(*speed) : type);
    if (has_maker) {
        const QString s = short_maker(maker);
        if (!s.isEmpty())
            line << s;
    }
    if (!part.isEmpty()) {
        line << part;
        const QString cl = cas_latency(part);
        if (!cl.isEmpty())
            line << cl;
    }
    t.lines << line.join(QLatin1Char(' '));
}

// What one run of dmidecode gave: the inventory, or why there is none.
struct Probe {
    std::optional<RamInventory> inventory;
    QString why;          // what failed, for the log
    bool rights = false;  // it failed for want of rights (as the user, or a root prompt refused)
};

// The first line of a tool's output that says something.
QString first_line(const QByteArray& text)
{
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1String("# dmidecode")))
            return line;
    }
    return {};
}

bool says_no_rights(const runner::Result& r)
{
    const QByteArray text = r.out + r.err;
    return text.contains("Permission denied") || text.contains("Operation not permitted");
}

// Runs `args` (dmidecode, or pkexec and dmidecode); `as_root` names the
// run in what it says.
Probe probe(const QStringList& args, bool as_root)
{
    runner::Options opt;
    opt.timeout_ms = DMIDECODE_TIMEOUT_MS;
    const runner::Result r = runner::run(args, opt);
    const QString tool = as_root ? QStringLiteral("pkexec dmidecode") : QStringLiteral("dmidecode");
    Probe p;
    if (!r.started) {
        p.why = as_root ? QStringLiteral("pkexec dmidecode cannot be run (pkexec or dmidecode is not installed)")
                        : QStringLiteral("dmidecode is not installed");
        p.rights = as_root;  // no way to become root
        return p;
    }
    if (r.timed_out) {
        p.why = tool + QStringLiteral(" did not answer within 30 s");
        p.rights = as_root;  // a prompt left unanswered
        return p;
    }
    if (as_root && (r.exit_code == 126 || r.exit_code == 127)) {
        // pkexec's own answers: the prompt was dismissed, or not passed.
        p.why = r.exit_code == 126 ? QStringLiteral("the administrator prompt was dismissed")
                                   : QStringLiteral("the administrator password was not given");
        p.rights = true;
        return p;
    }
    if (r.exit_code != 0) {
        const QString said = first_line(r.err.isEmpty() ? r.out : r.err);
        p.why = tool + QStringLiteral(" failed (exit status ") + numtext::integer(r.exit_code)
                + (said.isEmpty() ? QStringLiteral(")") : QStringLiteral("): ") + said);
        p.rights = says_no_rights(r);
        return p;
    }
    RamInventory inv = parse_dmidecode(QString::fromUtf8(r.out));
    // Exit status 0 without a single module (a virtual machine without
    // SMBIOS, a tool that could not reach the tables) says nothing about the
    // memory: no result, so that the next step of the chain still runs.
    if (inv.summary.isEmpty()) {
        const QString said = first_line(r.err.isEmpty() ? r.out : r.err);
        p.why = tool + QStringLiteral(" found no memory module") + (said.isEmpty() ? QString() : QStringLiteral(": ") + said);
        p.rights = says_no_rights(r);
        return p;
    }
    p.inventory = std::move(inv);
    return p;
}

// The cache: the inventory as dmidecode gave it, with what it was made
// from (each module's locators, the memory the kernel had then), or the
// note that the inventory was refused.
struct Cache {
    QString ram;
    QStringList modules;
    std::vector<int> module_slots;
    std::vector<Locator> locators;
    bool refused = false;
    std::optional<qint64> mem_total_kib;  // MemTotal when it was written
};

// The memory the kernel has, in KiB.
std::optional<qint64> mem_total_kib(const QString& root)
{
    const auto mem = sysmetrics::Reader(root).memory();
    if (!mem || mem->total <= 0)
        return std::nullopt;
    return mem->total / 1024;
}

std::optional<Cache> read_cache()
{
    const std::optional<QJsonDocument> doc = fileio::read_json(ram_cache_path());
    if (!doc || !doc->isObject())
        return std::nullopt;
    const QJsonObject o = doc->object();
    Cache c;
    c.ram = o.value(QStringLiteral("ram")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("modules")).toArray())
        if (v.isString())
            c.modules << v.toString();
    // An inventory that was refused (as the previous builds wrote it: the
    // size alone), or nothing at all.
    c.refused = c.modules.isEmpty() && (o.value(QStringLiteral("refused")).toBool() || !c.ram.isEmpty());
    if (const QJsonValue t = o.value(QStringLiteral("mem_total_kib")); t.isDouble() && t.toDouble() > 0)
        c.mem_total_kib = static_cast<qint64>(t.toDouble());
    // Each module's locators: the slots follow from them as this program
    // reads them. A cache without them (the previous builds kept the slots
    // they had read, wrongly on some boards) is read again.
    const QJsonArray locators = o.value(QStringLiteral("locators")).toArray();
    if (!locators.isEmpty() && locators.size() == c.modules.size()) {
        for (const QJsonValue& v : locators) {
            const QJsonArray pair = v.toArray();
            const Locator l{pair.at(0).toString(), pair.at(1).toString()};
            c.locators.push_back(l);
            c.module_slots.push_back(module_slot(l.locator, l.bank));
        }
    }
    return c;
}

// The module sizes of the cached lines ("16GB DDR5-6000 ..."), in GiB; 0
// when a line does not say.
long long modules_gib(const QStringList& modules)
{
    static const QRegularExpression size(QStringLiteral("^(\\d{1,6})GB\\b"));
    long long sum = 0;
    for (const QString& m : modules) {
        const auto match = size.match(m);
        if (!match.hasMatch())
            return 0;
        sum += match.captured(1).toLongLong();
    }
    return sum;
}

// How far MemTotal may move between starts before the memory counts as
// changed (firmware and kernel updates move it by some MiB; the smallest
// module is 1 GiB).
constexpr qint64 MEM_TOTAL_SLACK_KIB = 512 * 1024;

// The cache still describes this machine: a refusal, or an inventory with
// its locators whose memory is the kernel's now. With the MemTotal it was
// written with, that MemTotal has not moved (so an inventory that never
// matched the kernel's figure is not read again at every start); without
// it, the modules must hold what the kernel has, and not far more.
bool still_true(const Cache& c, const QString& root)
{
    if (c.refused)
        return true;
    if (c.modules.isEmpty() || c.locators.size() != static_cast<size_t>(c.modules.size()))
        return false;
    const std::optional<qint64> now = mem_total_kib(root);
    if (!now)
        return true;
    if (c.mem_total_kib)
        return std::llabs(*now - *c.mem_total_kib) <= MEM_TOTAL_SLACK_KIB;
    const long long sum_kib = modules_gib(c.modules) * 1024 * 1024;
    if (sum_kib <= 0)
        return true;
    return *now <= sum_kib && *now >= sum_kib / 2;  // modules added, or far fewer
}

// The last inventory found in this run, for when it could not be written
// (a full disk): the chain is not run, nor a prompt shown, again.
std::mutex& unwritten_lock()
{
    static auto* m = new std::mutex();
    return *m;
}
std::optional<std::pair<QString, Cache>>& unwritten()
{
    static auto* c = new std::optional<std::pair<QString, Cache>>();
    return *c;
}

std::optional<Cache> load_cache(const QString& root)
{
    std::optional<Cache> c = read_cache();
    if (!c) {
        const std::lock_guard hold(unwritten_lock());
        if (unwritten() && unwritten()->first == ram_cache_path())
            c = unwritten()->second;
    }
    if (c && !still_true(*c, root))
        return std::nullopt;
    return c;
}

void save_cache(const Cache& c)
{
    {
        const std::lock_guard hold(unwritten_lock());
        unwritten() = std::make_pair(ram_cache_path(), c);
    }
    if (!paths::make_dirs(paths::config_dir()))
        return;
    json::Value list = json::Value::array();
    for (const QString& m : c.modules)
        list.push(m);
    json::Value o = json::Value::object();
    o.add(QStringLiteral("ram"), c.ram).add(QStringLiteral("modules"), std::move(list));
    if (!c.locators.empty()) {
        json::Value locators = json::Value::array();
        for (const Locator& l : c.locators) {
            json::Value pair = json::Value::array();
            pair.push(l.locator);
            pair.push(l.bank);
            locators.push(std::move(pair));
        }
        o.add(QStringLiteral("locators"), std::move(locators));
    }
    if (c.refused)
        o.add(QStringLiteral("refused"), true);
    if (c.mem_total_kib)
        o.add(QStringLiteral("mem_total_kib"), static_cast<long long>(*c.mem_total_kib));
    if (!fileio::replace(ram_cache_path(), o.dump()))
        qCWarning(lc_ram) << "cannot write" << ram_cache_path();
}

}  // namespace

int module_slot(const QString& locator, const QString& bank_locator)
{
    constexpr int SLOTS = smbus::HUB_LAST - smbus::HUB_FIRST + 1;
    constexpr auto CI = QRegularExpression::CaseInsensitiveOption;
    const QString loc = locator.trimmed();
    const QString bank = bank_locator.trimmed();
    // Two slots per channel (or per memory controller), the hubs one address
    // apart: A1 0x50, A2 0x51, B1 0x52, B2 0x53.
    const auto slot = [](int pair, int place) { return pair * 2 + place < SLOTS ? pair * 2 + place : -1; };
    const auto letter = [](const QString& l) { return l.toLower().at(0).unicode() - 'a'; };

    // Intel 12th to 14th generation, desktops and laptops: each memory
    // controller drives one DDR5 channel, "ChannelA", with up to two modules.
    static const QRegularExpression controller_channel(
        QStringLiteral("^controller\\s*([0-9])[\\s_-]*channel\\s*([a-h])[\\s_-]*dimm\\s*([0-9])$"), CI);
    if (const auto m = controller_channel.match(loc); m.hasMatch()) {
        const int place = m.captured(3).toInt();
        if (letter(m.captured(2)) != 0 || place > 1)
            return -1;
        return slot(m.captured(1).toInt(), place);
    }
    // The same boards where the slot keeps the name printed beside it
    // ("Controller0-DIMMA2", "Controller1-DIMMB2"), and two-slot boards
    // ("Controller1-DIMM0").
    static const QRegularExpression controller_named(
        QStringLiteral("^controller\\s*([0-9])[\\s_-]*dimm[\\s_-]*([a-h])\\s*([12])$"), CI);
    if (const auto m = controller_named.match(loc); m.hasMatch()) {
        const int pair = letter(m.captured(2));
        if (pair != m.captured(1).toInt())
            return -1;
        return slot(pair, m.captured(3).toInt() - 1);
    }
    static const QRegularExpression controller_dimm(QStringLiteral("^controller\\s*([0-9])[\\s_-]*dimm\\s*([01])$"),
                                                    CI);
    if (const auto m = controller_dimm.match(loc); m.hasMatch())
        return slot(m.captured(1).toInt(), m.captured(2).toInt());
    // AMD (AM4, AM5, laptops): "DIMM 1" in the bank "P0 CHANNEL A", places
    // from 0. Another socket's modules sit behind another hub bus.
    static const QRegularExpression amd_bank(QStringLiteral("^(?:p0[\\s_-]*)?channel[\\s_-]*([a-h])$"), CI);
    static const QRegularExpression amd_dimm(QStringLiteral("^dimm[\\s_-]*([01])$"), CI);
    if (const auto b = amd_bank.match(bank); b.hasMatch())
        if (const auto d = amd_dimm.match(loc); d.hasMatch())
            return slot(letter(b.captured(1)), d.captured(1).toInt());
    // Earlier Intel boards and NUCs: "ChannelB-DIMM1" in the locator, or
    // "CHANNEL B DIMM1" in the bank beside "SODIMM1".
    static const QRegularExpression channel_dimm(
        QStringLiteral("^channel[\\s_-]*([a-h])[\\s_-]*dimm[\\s_-]*([01])$"), CI);
    for (const QString& text : {loc, bank})
        if (const auto m = channel_dimm.match(text); m.hasMatch())
            return slot(letter(m.captured(1)), m.captured(2).toInt());
    // The slot's printed name, places from 1: "DIMM_A1", "DIMMB2",
    // "DIMM A2", "DDR5_B1", "A1".
    static const QRegularExpression named(QStringLiteral("^(?:dimm|ddr[45])?[\\s_-]*([a-h])[\\s_-]*([12])$"), CI);
    if (const auto m = named.match(loc); m.hasMatch())
        return slot(letter(m.captured(1)), m.captured(2).toInt() - 1);
    return -1;
}

RamInventory parse_dmidecode(const QString& text)
{
    Totals t;
    Record current;
    int records = 0;  // memory device records, empty slots included
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Memory Device"))) {
            if (records > 0)
                close_record(current, t);
            ++records;
            current.clear();
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        current.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    if (records > 0)
        close_record(current, t);

    if (t.sizes.empty())
        return {};

    // Sizes whose sum does not fit are no real memory: the total is
    // unknown, as if no module had been found.
    long long total = 0;
    bool all_equal = true;
    for (const long long s : t.sizes) {
        if (__builtin_add_overflow(total, s, &total))
            return {};
        all_equal = all_equal && s == t.sizes.front();
    }
    QStringList parts;
    if (all_equal && t.sizes.size() >= 2)
        parts << QStringLiteral("%1×%2 GB (%3 GB)")
                     .arg(numtext::integer(static_cast<long long>(t.sizes.size())),
                          numtext::integer(t.sizes.front()), numtext::integer(total));
    else
        parts << numtext::integer(total) + QStringLiteral(" GB");
    if (!t.types.empty()) {
        QString type = *t.types.begin();
        if (!t.speeds.empty())
            type += QLatin1Char('-') + numtext::integer(*t.speeds.rbegin());
        parts << type;
    } else if (!t.speeds.empty()) {
        parts << numtext::integer(*t.speeds.rbegin()) + QStringLiteral(" MT/s");
    }
    if (!t.makers.empty())
        parts << QLatin1Char('(') + *t.makers.begin() + QLatin1Char(')');
    return {parts.join(QLatin1Char(' ')), t.lines, t.module_slots, t.locators};
}

QString ram_cache_path()
{
    return paths::config_dir() + QStringLiteral("/hwinfo.json");
}

QString ram_summary(bool allow_pkexec, const QString& root)
{
    if (const auto cache = load_cache(root)) {
        // A refused inventory leaves the size the kernel reports now.
        if (cache->refused)
            return ram_size_fallback(root);
        if (!cache->ram.isEmpty())
            return cache->ram;
    }

    const QStringList args{QStringLiteral("-t"), QStringLiteral("memory")};
    const Probe user = probe(system_tools::command(QStringLiteral("dmidecode"), args), false);
    std::optional<Probe> admin;
    if (!user.inventory && allow_pkexec)
        admin = probe(system_tools::pkexec(QStringLiteral("dmidecode"), args), true);
    std::optional<RamInventory> inv = user.inventory ? user.inventory : admin ? admin->inventory : std::nullopt;
    // Cut short because the program ends: nothing was learnt, and the next
    // start asks again.
    if (!inv && runner::ending())
        return ram_size_fallback(root);
    Cache c;
    c.mem_total_kib = mem_total_kib(root);
    if (!inv) {
        // Rights only when rights were what failed; otherwise what did.
        const bool rights = user.rights && (!admin || admin->rights);
        QString why = user.why;
        if (admin)
            why += QStringLiteral("; ") + admin->why;
        diag::line((rights ? QStringLiteral("Memory inventory needs root (dmidecode): ")
                           : QStringLiteral("Memory inventory unavailable: "))
                   + why + QStringLiteral(". The RAM panel shows the usable size only."));
        c.refused = true;
        save_cache(c);
        return ram_size_fallback(root);
    }
    c.ram = inv->summary;
    c.modules = inv->modules;
    c.module_slots = inv->module_slots;
    c.locators = inv->locators;
    save_cache(c);
    return inv->summary;
}

QStringList ram_modules(bool allow_pkexec, const QString& root)
{
    return ram_inventory(allow_pkexec, root).modules;
}

RamInventory ram_inventory(bool allow_pkexec, const QString& root)
{
    auto cache = load_cache(root);
    if (!cache) {
        ram_summary(allow_pkexec, root);
        cache = load_cache(root);
    }
    if (!cache)
        return {};
    if (cache->refused)
        return {ram_size_fallback(root), {}, {}, {}};
    return {cache->ram, cache->modules, cache->module_slots, cache->locators};
}

}  // namespace hwinfo
