#include "zandrel_pro/hwinfo_ram.h"

#include "zandrel/diag.h"
#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/system_tools.h"
#include "zandrel_pro/hwinfo.h"
#include "zandrel_pro/smbus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <optional>
#include <set>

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

std::optional<RamInventory> probe(const QStringList& args)
{
    runner::Options opt;
    opt.timeout_ms = DMIDECODE_TIMEOUT_MS;
    const runner::Result r = runner::run(args, opt);
    if (!r.ok())
        return std::nullopt;
    RamInventory inv = parse_dmidecode(QString::fromUtf8(r.out));
    // Exit status 0 without a single module (a virtual machine, a tool that
    // could not reach the tables) says nothing about the memory: treat it
    // as no result so that the next step of the chain still runs.
    if (inv.summary.isEmpty())
        return std::nullopt;
    return inv;
}

struct Cache {
    QString ram;
    QStringList modules;
    std::vector<int> module_slots;
    std::vector<Locator> locators;
};

std::optional<Cache> load_cache()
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
    // Each module's locators, when the cache has them for all: the slots
    // follow from them, so a cache keeps up with what the slots are read
    // from. A cache written before the locators were kept has the slots.
    const QJsonArray locators = o.value(QStringLiteral("locators")).toArray();
    if (!locators.isEmpty() && locators.size() == c.modules.size()) {
        for (const QJsonValue& v : locators) {
            const QJsonArray pair = v.toArray();
            const Locator l{pair.at(0).toString(), pair.at(1).toString()};
            c.locators.push_back(l);
            c.module_slots.push_back(module_slot(l.locator, l.bank));
        }
        return c;
    }
    const QJsonArray stored = o.value(QStringLiteral("slots")).toArray();
    if (stored.size() == c.modules.size()) {
        for (const QJsonValue& v : stored) {
            const double d = v.toDouble(-1.0);
            c.module_slots.push_back(d >= 0.0 && d < 64.0 && d == static_cast<int>(d) ? static_cast<int>(d) : -1);
        }
    }
    return c;
}

void save_cache(const RamInventory& inv)
{
    if (!paths::make_dirs(paths::config_dir()))
        return;
    json::Value list = json::Value::array();
    for (const QString& m : inv.modules)
        list.push(m);
    json::Value o = json::Value::object();
    o.add(QStringLiteral("ram"), inv.summary).add(QStringLiteral("modules"), std::move(list));
    if (!inv.locators.empty()) {
        json::Value locators = json::Value::array();
        for (const Locator& l : inv.locators) {
            json::Value pair = json::Value::array();
            pair.push(l.locator);
            pair.push(l.bank);
            locators.push(std::move(pair));
        }
        o.add(QStringLiteral("locators"), std::move(locators));
    }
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
    if (const auto cache = load_cache(); cache && !cache->ram.isEmpty())
        return cache->ram;

    const QStringList args{QStringLiteral("-t"), QStringLiteral("memory")};
    std::optional<RamInventory> inv = probe(system_tools::command(QStringLiteral("dmidecode"), args));
    if (!inv && allow_pkexec)
        inv = probe(system_tools::pkexec(QStringLiteral("dmidecode"), args));
    // Cut short because the program ends: nothing was learnt, and the next
    // start asks again.
    if (!inv && runner::ending())
        return ram_size_fallback(root);
    if (!inv) {
        diag::line(QStringLiteral("Memory inventory needs root (dmidecode): the RAM panel shows the usable size "
                                  "only."));
        inv = RamInventory{ram_size_fallback(root), {}, {}, {}};
    }
    save_cache(*inv);
    return inv->summary;
}

QStringList ram_modules(bool allow_pkexec, const QString& root)
{
    return ram_inventory(allow_pkexec, root).modules;
}

RamInventory ram_inventory(bool allow_pkexec, const QString& root)
{
    auto cache = load_cache();
    if (!cache || cache->modules.isEmpty()) {
        ram_summary(allow_pkexec, root);
        cache = load_cache();
    }
    if (!cache)
        return {};
    return {cache->ram, cache->modules, cache->module_slots, cache->locators};
}

}  // namespace hwinfo
