/*
 * Lists the graphics cards found in sysfs with a readable name for each, and loads and saves which
 * one the frame rate is taken from. detect_gpus() runs vulkaninfo once, walks the card entries,
 * and names each card from the first source that knows it, with the PCI address as the last
 * resort. The parsers for the two tools' output work on plain text and run nothing themselves. The
 * stored choice is separate from detection: nothing here checks that a loaded address still
 * belongs to a present card.
 */
#include "zandrel_pro/gpu.h"

#include "zandrel/fileio.h"
#include "zandrel/hostroot.h"
#include "zandrel/jsonwriter.h"
#include "zandrel/kept_files.h"
#include "zandrel/numtext.h"
#include "zandrel/paths.h"
#include "zandrel/runner.h"
#include "zandrel/vendor.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Applies to each tool run on its own, so a hung lspci can cost this much for every card that
// needs it.
constexpr int TOOL_TIMEOUT_MS = 5000;

// Lets a hand-edited file hold a number or a truth value where text is expected. A missing member,
// null, list or object gives an empty text.
QString to_text(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 9.0e15 are under 2^53, where a double still holds each integer
        // exactly, so 3.0 becomes "3" with no fraction. Other values, 2.5 for instance, go through
        // repr.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return numtext::integer(static_cast<long long>(d));
        return numtext::repr(d);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return {};
    }
}

}  // namespace

FpsConfig FpsConfig::load()
{
    FpsConfig cfg;
    // The two members are read independently, so one that is missing leaves only its own field
    // empty.
    const QJsonObject obj = fileio::read_json_object(gpu::fps_config_path());
    cfg.gpu_pci = to_text(obj.value(QStringLiteral("gpu_pci")));
    cfg.gpu_name = to_text(obj.value(QStringLiteral("gpu_name")));
    return cfg;
}

bool FpsConfig::save() const
{
    // A choice that cannot be saved is said on screen (KeptFiles) and saved
    // again at the retry interval until a save succeeds.
    const auto failed = [this](const QString& where, const QString& why) {
        // The retry holds a copy of the choice, because it may run after this object has gone. It
        // calls save() again, so a repeated failure is reported the same way.
        KeptFiles::instance().write_failed(QString::fromLatin1(unsaved::FPS_GPU_CHOICE), where, why,
                                           [choice = *this] { choice.save(); });
        return false;
    };
    const QString path = gpu::fps_config_path();
    const QString dir = QFileInfo(path).absolutePath();
    // The order matters: the folder first, then the check of what is already there, and only then
    // the write. Each failure returns before the next step.
    if (!paths::make_dirs(dir))
        return failed(dir, QStringLiteral("cannot create the folder"));
    QString error;
    // Runs before the replacement because that would destroy an existing file that cannot be read
    // as a JSON object. If this step fails, nothing is written and the old file stays.
    if (!KeptFiles::instance().keep_if_unreadable(path, fileio::SETTINGS_MAX_BYTES, KeptFiles::json_object,
                                                  QStringLiteral("frame-rate GPU choice"), &error))
        return failed(path, error);
    json::Value v = json::Value::object();
    v.add(QStringLiteral("gpu_pci"), gpu_pci);
    v.add(QStringLiteral("gpu_name"), gpu_name);
    if (!fileio::replace(path, v.dump(2), {}, &error))
        return failed(path, error);
    // Reported under the same key as the failure, so that the two refer to the same unsaved item.
    KeptFiles::instance().write_succeeded(QString::fromLatin1(unsaved::FPS_GPU_CHOICE));
    return true;
}

namespace gpu {

QString fps_config_path()
{
    return paths::config_dir() + QStringLiteral("/fps.json");
}

QString vendor_of(const QString& vendor_id)
{
    return vendor::maker_of_pci(vendor_id);
}

// Keeps the order of the output and the first name for each maker. A line such as "deviceName =
// Model X" gives "Model X", and the maker is worked out from that name.
std::vector<std::pair<QString, QString>> _parse_vulkan_names(const QString& summary)
{
    std::vector<std::pair<QString, QString>> names;
    const auto has = [&names](const QString& vendor) {
        return std::any_of(names.begin(), names.end(), [&](const auto& p) { return p.first == vendor; });
    };
    for (const QString& raw : summary.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("deviceName")))
            continue;
        // Splits at the first equals sign only, so a later one stays part of the name.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.mid(eq + 1).trimmed();
        const QString low = name.toLower();
        // Software renderers are no cards; kept, one could take the place of a real device's name.
        if (low.contains(QLatin1String("llvmpipe")) || low.contains(QLatin1String("software")))
            continue;
        const QString vendor = vendor::maker_of_name(name);
        if (vendor.isEmpty())
            continue;
        if (!has(vendor))
            names.emplace_back(vendor, name);
    }
    return names;
}

// A state machine over single characters: q holds the open quote and cur the word so far. Quotes
// do not end a word, so a"b c"d is the one word ab cd.
std::optional<QStringList> split_words(const QString& text)
{
    QStringList words;
    QString cur;
    // Tells an empty quoted word from no word at all: "" between spaces gives an empty entry,
    // while extra spaces give none. This keeps field positions right when a field is empty.
    bool in_word = false;
    enum class Q { None, Single, Double } q = Q::None;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (q) {
        case Q::Single:
            if (c == QLatin1Char('\''))
                q = Q::None;
            else
                cur += c;
            break;
        case Q::Double:
            if (c == QLatin1Char('"')) {
                // A backslash inside double quotes escapes only a double quote or another
                // backslash; before other characters it is kept as text.
                q = Q::None;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size()
                       && (text.at(i + 1) == QLatin1Char('"') || text.at(i + 1) == QLatin1Char('\\'))) {
                // The increment steps over the escaped character, so it is not read again as a
                // closing quote.
                cur += text.at(++i);
            } else {
                cur += c;
            }
            break;
        case Q::None:
            if (c.isSpace()) {
                if (in_word)
                    words << cur;
                cur.clear();
                in_word = false;
            } else if (c == QLatin1Char('\'')) {
                q = Q::Single;
                in_word = true;
            } else if (c == QLatin1Char('"')) {
                q = Q::Double;
                in_word = true;
            } else if (c == QLatin1Char('\\')) {
                // Nothing follows to be escaped, so the whole text is refused rather than returned
                // in part.
                if (i + 1 >= text.size())
                    return std::nullopt;
                cur += text.at(++i);
                in_word = true;
            } else {
                cur += c;
                in_word = true;
            }
            break;
        }
    }
    if (q != Q::None)
        return std::nullopt;
    if (in_word)
        words << cur;
    return words;
}

std::optional<QString> _lspci_name(const QString& pci)
{
    runner::Options opt;
    opt.timeout_ms = TOOL_TIMEOUT_MS;
    const runner::Result r = runner::run({QStringLiteral("lspci"), QStringLiteral("-mm"), QStringLiteral("-s"), pci}, opt);
    // A tool that is not installed or hangs yields no name, and the caller falls back to the
    // address.
    if (!r.started || r.timed_out)
        return std::nullopt;
    const std::optional<QStringList> fields = split_words(QString::fromUtf8(r.out).trimmed());
    // The fields are slot, class, vendor and device, so at least four are needed and the name
    // joins indexes 2 and 3.
    if (!fields || fields->size() < 4)
        return std::nullopt;
    return fields->at(2) + QLatin1Char(' ') + fields->at(3);
}

std::vector<Gpu> detect_gpus(const QString& root)
{
    runner::Options opt;
    opt.timeout_ms = TOOL_TIMEOUT_MS;
    const runner::Result vk = runner::run({QStringLiteral("vulkaninfo"), QStringLiteral("--summary")}, opt);
    std::vector<std::pair<QString, QString>> vk_names;
    // Without a usable answer the list stays empty and the cards are still found; only this source
    // of names drops out.
    if (vk.started && !vk.timed_out)
        vk_names = _parse_vulkan_names(QString::fromUtf8(vk.out));

    const QString host = root.isEmpty() ? hostroot::root() : root;
    const QString drm = host + QStringLiteral("/sys/class/drm");
    // Leaves out connector entries such as card0-HDMI-A-1, which share the prefix. With a single
    // digit, the text sort below is also number order.
    static const QRegularExpression card_re(QStringLiteral("^card[0-9]$"));
    QStringList cards = QDir(drm).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    cards.erase(std::remove_if(cards.begin(), cards.end(), [](const QString& n) { return !card_re.match(n).hasMatch(); }),
                cards.end());
    std::sort(cards.begin(), cards.end());

    std::vector<Gpu> gpus;
    for (const QString& card : cards) {
        const QString dev = drm + QLatin1Char('/') + card + QStringLiteral("/device");
        const auto vendor_text = hostroot::read_trimmed(dev + QStringLiteral("/vendor"));
        if (!vendor_text)
            continue;
        const QString vendor_id = QString::fromUtf8(*vendor_text);
        // The device entry is a link; its resolved target ends in the PCI address, for example
        // 0000:01:00.0.
        const QString resolved = QFileInfo(dev).canonicalFilePath();
        if (resolved.isEmpty())
            continue;
        const QString pci = QFileInfo(resolved).fileName();
        Gpu g;
        g.pci = pci;
        g.vendor = vendor_of(vendor_id);
        // The model as the system's name databases give it (the names the
        // dashboard and the first-run chooser show), else the Vulkan
        // driver's or lspci's name.
        g.name = vendor::gpu_model_name(dev, host);
        // Matches by maker only, so two cards of one maker that both lack a database name get the
        // same name here.
        for (const auto& [v, n] : vk_names)
            if (v == g.vendor && g.name.isEmpty())
                g.name = n;
        // lspci is started only for a card still without a name, as each call is a separate
        // process.
        if (g.name.isEmpty())
            g.name = _lspci_name(pci).value_or(QStringLiteral("GPU ") + pci);
        gpus.push_back(g);
    }
    return gpus;
}

}  // namespace gpu
