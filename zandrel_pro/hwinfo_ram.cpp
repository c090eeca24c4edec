#include "zandrel_pro/hwinfo_ram.h"

#include "zandrel/fileio.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/logging.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/system_tools.h"
#include "zandrel_pro/hwinfo.h"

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
    return c;
}

void save_cache(const QString& summary, const QStringList& modules)
{
    if (!paths::make_dirs(paths::config_dir()))
        return;
    json::Value list = json::Value::array();
    for (const QString& m : modules)
        list.push(m);
    json::Value o = json::Value::object();
    o.add(QStringLiteral("ram"), summary).add(QStringLiteral("modules"), std::move(list));
    if (!fileio::replace(ram_cache_path(), o.dump()))
        qCWarning(lc_ram) << "cannot write" << ram_cache_path();
}

}  // namespace

RamInventory parse_dmidecode(const QString& text)
{
    Totals t;
    Record current;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Memory Device"))) {
            close_record(current, t);
            current.clear();
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        current.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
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
    return {parts.join(QLatin1Char(' ')), t.lines};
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
    if (!inv)
        inv = RamInventory{ram_size_fallback(root), {}};
    save_cache(inv->summary, inv->modules);
    return inv->summary;
}

QStringList ram_modules(bool allow_pkexec, const QString& root)
{
    if (const auto cache = load_cache(); cache && !cache->modules.isEmpty())
        return cache->modules;
    ram_summary(allow_pkexec, root);
    const auto cache = load_cache();
    return cache ? cache->modules : QStringList();
}

}  // namespace hwinfo
