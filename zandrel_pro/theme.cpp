#include "zandrel_pro/theme.h"

#include "zandrel/datadirs.h"
#include "zandrel/numtext.h"
#include "zandrel/yamlfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

namespace theme {

namespace {

// A YAML scalar after the plain-data typing rules of YAML 1.1: null, a
// boolean, an integer, a float or a text.
using Scalar = std::variant<std::monostate, bool, long long, double, QString>;

const QString TAG_STR = QStringLiteral("tag:yaml.org,2002:str");

bool parse_int(QString text, long long& out)
{
    text.remove(QLatin1Char('_'));
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith(QLatin1String("0b"))) {
        base = 2;
        text = text.mid(2);
    } else if (text.startsWith(QLatin1String("0x"))) {
        base = 16;
        text = text.mid(2);
    } else if (text.size() > 1 && text.startsWith(QLatin1Char('0'))) {
        base = 8;
        text = text.mid(1);
    }
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok, base);
    if (!ok || v > static_cast<qulonglong>(std::numeric_limits<long long>::max()))
        return false;
    out = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return true;
}

bool parse_float(QString text, double& out)
{
    text.remove(QLatin1Char('_'));
    const QString lower = text.toLower();
    if (lower.endsWith(QLatin1String(".inf"))) {
        out = lower.startsWith(QLatin1Char('-')) ? -INFINITY : INFINITY;
        return true;
    }
    if (lower == QLatin1String(".nan")) {
        out = NAN;
        return true;
    }
    std::string s = text.toStdString();
    if (!s.empty() && s[0] == '+')
        s.erase(0, 1);
    const auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

Scalar resolve(const YAML::Node& node)
{
    if (node.IsNull())
        return std::monostate{};
    if (!node.IsScalar())
        return std::monostate{};
    const QString text = QString::fromStdString(node.Scalar());
    const QString tag = QString::fromStdString(node.Tag());
    if (tag == QLatin1String("!") || tag == TAG_STR)
        return text;

    static const QRegularExpression null_re(QStringLiteral("^(?:~|null|Null|NULL|)$"));
    static const QRegularExpression bool_re(QStringLiteral(
        "^(?:yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF)$"));
    static const QRegularExpression int_re(QStringLiteral(
        "^(?:[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+)$"));
    static const QRegularExpression float_re(QStringLiteral(
        "^(?:[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9_]+(?:[eE][-+][0-9]+)?"
        "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))$"));

    if (null_re.match(text).hasMatch())
        return std::monostate{};
    if (bool_re.match(text).hasMatch()) {
        const QString l = text.toLower();
        return l == QLatin1String("yes") || l == QLatin1String("true") || l == QLatin1String("on");
    }
    if (int_re.match(text).hasMatch()) {
        long long v = 0;
        if (parse_int(text, v))
            return v;
        return text;
    }
    if (float_re.match(text).hasMatch()) {
        double v = 0.0;
        if (parse_float(text, v))
            return v;
    }
    return text;
}

// Each setter leaves the field alone when the value has another type.
void set_text(const YAML::Node& node, QString& field)
{
    const Scalar s = resolve(node);
    if (const QString* t = std::get_if<QString>(&s))
        field = *t;
}

void set_optional_text(const YAML::Node& node, std::optional<QString>& field)
{
    const Scalar s = resolve(node);
    if (const QString* t = std::get_if<QString>(&s))
        field = *t;
}

void set_int(const YAML::Node& node, int& field)
{
    const Scalar s = resolve(node);
    if (const long long* v = std::get_if<long long>(&s)) {
        if (*v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max())
            field = static_cast<int>(*v);
    }
}

void set_gradient(const YAML::Node& node, std::optional<QList<GradientStop>>& field)
{
    if (!node.IsSequence())
        return;
    QList<GradientStop> stops;
    for (const YAML::Node& pair : node) {
        if (!pair.IsSequence() || pair.size() != 2)
            return;
        const Scalar pos = resolve(pair[0]);
        const Scalar col = resolve(pair[1]);
        GradientStop stop;
        if (const long long* i = std::get_if<long long>(&pos))
            stop.position = static_cast<double>(*i);
        else if (const double* d = std::get_if<double>(&pos))
            stop.position = *d;
        else
            return;
        const QString* c = std::get_if<QString>(&col);
        if (!c)
            return;
        stop.color = *c;
        stops.append(stop);
    }
    field = stops;
}

bool apply_key(Theme& t, const QString& key, const YAML::Node& v)
{
    struct IntField {
        const char* key;
        int Theme::*field;
    };
    struct TextField {
        const char* key;
        QString Theme::*field;
    };
    static const IntField ints[] = {
        {"section_pt", &Theme::section_pt},       {"section_weight", &Theme::section_weight},
        {"section_tracking", &Theme::section_tracking}, {"model_pt", &Theme::model_pt},
        {"model_weight", &Theme::model_weight},   {"sub_pt", &Theme::sub_pt},
        {"net_weight", &Theme::net_weight},       {"pipe_radius", &Theme::pipe_radius},
        {"gauge_min", &Theme::gauge_min},         {"gauge_gap", &Theme::gauge_gap},
        {"sparkline_min", &Theme::sparkline_min}, {"sparkline_max", &Theme::sparkline_max},
    };
    static const TextField texts[] = {
        {"label", &Theme::label},
        {"font_family", &Theme::font_family},
        {"net_in_color", &Theme::net_in_color},
        {"net_out_color", &Theme::net_out_color},
        {"bg_color", &Theme::bg_color},
        {"inner_color", &Theme::inner_color},
        {"track_color", &Theme::track_color},
        {"tick_color", &Theme::tick_color},
        {"status_bar_bg", &Theme::status_bar_bg},
        {"status_bar_text", &Theme::status_bar_text},
    };
    for (const IntField& f : ints) {
        if (key == QLatin1String(f.key)) {
            set_int(v, t.*(f.field));
            return true;
        }
    }
    for (const TextField& f : texts) {
        if (key == QLatin1String(f.key)) {
            set_text(v, t.*(f.field));
            return true;
        }
    }
    if (key == QLatin1String("gauge_gradient"))
        set_gradient(v, t.gauge_gradient);
    else if (key == QLatin1String("section_color"))
        set_optional_text(v, t.section_color);
    else if (key == QLatin1String("value_ink"))
        set_optional_text(v, t.value_ink);
    else
        return false;
    return true;
}

std::optional<Theme> read_theme_file(const QString& path, const QString& stem)
{
    const yamlfile::Result file = yamlfile::load(path);
    if (file.status != yamlfile::Status::Ok)
        return std::nullopt;
    const YAML::Node& root = file.root;
    if (root.IsDefined() && !root.IsNull() && !root.IsMap())
        return std::nullopt;

    Theme t;
    t.name = stem;
    if (root.IsMap()) {
        try {
            for (const auto& kv : root) {
                const Scalar k = resolve(kv.first);
                const QString* key = std::get_if<QString>(&k);
                if (!key)
                    continue;
                if (*key == QLatin1String("name")) {
                    QString name;
                    set_text(kv.second, name);
                    t.name = name.isEmpty() ? stem : name;
                } else {
                    apply_key(t, *key, kv.second);
                }
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return t;
}

}  // namespace

QList<QPair<QString, QString>> Theme::palette() const
{
    return {
        {QStringLiteral("bg_color"), bg_color},
        {QStringLiteral("inner_color"), inner_color},
        {QStringLiteral("track_color"), track_color},
        {QStringLiteral("tick_color"), tick_color},
    };
}

QString Theme::stylesheet(const QString& accent, const QString& accent_sub) const
{
    const QString font = QStringLiteral("font-family: '%1';").arg(font_family);
    const auto n = [](int v) { return numtext::integer(v); };
    QString s;
    s += QStringLiteral("QLabel { background: transparent; }\n");
    s += QStringLiteral("QLabel[role=\"section\"] { color: ") + accent + QStringLiteral("; ") + font
        + QStringLiteral(" font-size: ") + n(section_pt) + QStringLiteral("pt; font-weight: ") + n(section_weight)
        + QStringLiteral("; letter-spacing: ") + n(section_tracking) + QStringLiteral("px; }\n");
    s += QStringLiteral("QLabel[role=\"model\"] { color: ") + accent + QStringLiteral("; ") + font
        + QStringLiteral(" font-size: ") + n(model_pt) + QStringLiteral("pt; font-weight: ") + n(model_weight)
        + QStringLiteral("; }\n");
    s += QStringLiteral("QLabel[role=\"sub\"] { color: ") + accent_sub + QStringLiteral("; ") + font
        + QStringLiteral(" font-size: ") + n(sub_pt) + QStringLiteral("pt; }\n");
    s += QStringLiteral("QLabel[role=\"netin\"] { color: ") + net_in_color + QStringLiteral("; ") + font
        + QStringLiteral(" font-size: ") + n(sub_pt) + QStringLiteral("pt; font-weight: ") + n(net_weight)
        + QStringLiteral("; }\n");
    s += QStringLiteral("QLabel[role=\"netout\"] { color: ") + net_out_color + QStringLiteral("; ") + font
        + QStringLiteral(" font-size: ") + n(sub_pt) + QStringLiteral("pt; font-weight: ") + n(net_weight)
        + QStringLiteral("; }\n");
    s += QStringLiteral("QLabel[role=\"pipe\"] { background: ") + accent + QStringLiteral("; border-radius: ")
        + n(pipe_radius) + QStringLiteral("px; }\n");
    return s;
}

const Theme* ThemeTable::find(const QString& name) const
{
    for (const Theme& t : _items) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

QStringList ThemeTable::names() const
{
    QStringList out;
    for (const Theme& t : _items)
        out.append(t.name);
    return out;
}

void ThemeTable::put(const Theme& theme)
{
    for (Theme& t : _items) {
        if (t.name == theme.name) {
            t = theme;
            return;
        }
    }
    _items.push_back(theme);
}

void ThemeTable::put_front(const Theme& theme)
{
    _items.insert(_items.begin(), theme);
}

void ThemeTable::move_to_front(const QString& name)
{
    const auto it = std::find_if(_items.begin(), _items.end(), [&](const Theme& t) { return t.name == name; });
    if (it != _items.end())
        std::rotate(_items.begin(), it, it + 1);
}

const Theme& ThemeTable::get(const QString& name) const
{
    if (const Theme* t = find(name.isEmpty() ? DEFAULT_THEME_NAME : name))
        return *t;
    if (const Theme* t = find(DEFAULT_THEME_NAME))
        return *t;
    static const Theme fallback = builtin_default();
    return fallback;
}

QString ThemeTable::label(const QString& name) const
{
    if (const Theme* t = find(name); t && !t->label.isEmpty())
        return t->label;
    return title_case(name);
}

Theme builtin_default()
{
    Theme t;
    t.name = DEFAULT_THEME_NAME;
    t.label = QStringLiteral("Zandrel");
    return t;
}

ThemeTable load_themes(const QString& dir)
{
    struct Entry {
        std::string stem_utf8;
        QString stem;
        QString path;
    };
    std::vector<Entry> files;
    const QDir d(dir);
    const QFileInfoList infos = d.entryInfoList({QStringLiteral("*.yaml")},
                                                QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::NoSort);
    for (const QFileInfo& fi : infos) {
        const QString name = fi.fileName();
        const QString stem = name.left(name.size() - 5);
        files.push_back({stem.toStdString(), stem, fi.filePath()});
    }
    // "default" first, the rest by stem in code-point order (UTF-8 byte
    // order is code-point order).
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) {
        const bool da = a.stem == DEFAULT_THEME_NAME;
        const bool db = b.stem == DEFAULT_THEME_NAME;
        if (da != db)
            return da;
        return a.stem_utf8 < b.stem_utf8;
    });

    ThemeTable table;
    for (const Entry& e : files) {
        if (const std::optional<Theme> t = read_theme_file(e.path, e.stem))
            table.put(*t);
    }
    if (!table.contains(DEFAULT_THEME_NAME))
        table.put_front(builtin_default());
    else
        table.move_to_front(DEFAULT_THEME_NAME);
    return table;
}

const ThemeTable& THEMES()
{
    static const ThemeTable table = load_themes(datadirs::pro_dir() + QStringLiteral("/themes"));
    return table;
}

const Theme& DEFAULT_THEME()
{
    return THEMES().get(DEFAULT_THEME_NAME);
}

const Theme& get_theme(const QString& name)
{
    return THEMES().get(name);
}

QString theme_label(const QString& name)
{
    return THEMES().label(name);
}

QString title_case(const QString& text)
{
    const QList<uint> cps = text.toUcs4();
    QString out;
    bool after_letter = false;
    for (const uint c : cps) {
        const char32_t cp = static_cast<char32_t>(c);
        const bool letter = QChar::isLetter(cp);
        char32_t mapped = cp;
        if (letter)
            mapped = after_letter ? QChar::toLower(cp) : QChar::toTitleCase(cp);
        out.append(QString::fromUcs4(&mapped, 1));
        after_letter = letter;
    }
    return out;
}

}  // namespace theme
