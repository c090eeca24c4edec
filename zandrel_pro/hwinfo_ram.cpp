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

struct Totals {
    std::vector<long long> sizes;
    std::set<QString> types;
    std::set<long long> speeds;
    std::set<QString> makers;
    QStringList lines;
    std::vector<int> module_slots;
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

void close_record(const Record& r, int position, Totals& t)
{
    const auto size = size_gb(r.value(QStringLiteral("Size")));
    if (!size)
        return;
    t.sizes.push_back(*size);
    t.module_slots.push_back(
        module_slot(r.value(QStringLiteral("Locator")), r.value(QStringLiteral("Bank Locator")), position));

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
    // The slots, one per module, when the cache has them all.
    const QJsonArray stored = o.value(QStringLiteral("slots")).toArray();
    if (stored.size() == c.modules.size()) {
        for (const QJsonValue& v : stored) {
            const double d = v.toDouble(-1.0);
            c.module_slots.push_back(d >= 0.0 && d < 64.0 && d == static_cast<int>(d) ? static_cast<int>(d) : -1);
        }
    }
    return c;
}

void save_cache(const QString& summary, const QStringList& modules, const std::vector<int>& module_slots)
{
    if (!paths::make_dirs(paths::config_dir()))
        return;
    json::Value list = json::Value::array();
    for (const QString& m : modules)
        list.push(m);
    json::Value slot_list = json::Value::array();
    for (const int slot : module_slots)
        slot_list.push(static_cast<long long>(slot));
    json::Value o = json::Value::object();
    o.add(QStringLiteral("ram"), summary).add(QStringLiteral("modules"), std::move(list));
    if (!module_slots.empty())
        o.add(QStringLiteral("slots"), std::move(slot_list));
    if (!fileio::replace(ram_cache_path(), o.dump()))
        qCWarning(lc_ram) << "cannot write" << ram_cache_path();
}

}  // namespace

int module_slot(const QString& locator, const QString& bank_locator, int position)
{
    constexpr int SLOTS = smbus::HUB_LAST - smbus::HUB_FIRST + 1;
    const QString both = bank_locator + QLatin1Char(' ') + locator;
    // "P0 CHANNEL A" + "DIMM 1", "ChannelB-DIMM0": places from 0.
    static const QRegularExpression channel(QStringLiteral("channel\\s*([a-h])(?![a-z])"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dimm(QStringLiteral("dimm\\s*_?\\s*([0-9])(?![0-9])"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto ch = channel.match(both);
    const auto place = dimm.match(locator);
    if (ch.hasMatch() && place.hasMatch()) {
        const int c = ch.captured(1).toLower().at(0).unicode() - 'a';
        const int p = place.captured(1).toInt();
        if (p < 2 && c * 2 + p < SLOTS)
            return c * 2 + p;
    }
    // "DIMM_A2", "DIMMB1", "DIMM A2": places from 1.
    static const QRegularExpression named(QStringLiteral("dimm\\s*[_-]?\\s*([a-h])\\s*([12])(?![0-9])"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto n = named.match(locator);
    if (n.hasMatch()) {
        const int c = n.captured(1).toLower().at(0).unicode() - 'a';
        const int slot = c * 2 + n.captured(2).toInt() - 1;
        if (slot < SLOTS)
            return slot;
    }
    return position >= 0 && position < SLOTS ? position : -1;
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
                close_record(current, records - 1, t);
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
        close_record(current, records - 1, t);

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
    return {parts.join(QLatin1Char(' ')), t.lines, t.module_slots};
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
        diag::line(QStringLiteral("Memory inventory needs root (dmidecode): the RAM panel shows the installed size "
                                  "only."));
        inv = RamInventory{ram_size_fallback(root), {}, {}};
    }
    save_cache(inv->summary, inv->modules, inv->module_slots);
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
    return {cache->ram, cache->modules, cache->module_slots};
}

}  // namespace hwinfo
