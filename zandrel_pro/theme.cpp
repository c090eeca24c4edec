/*
 * Reads dashboard themes from YAML files into an ordered table and builds the label style sheet
 * from a single record. load_themes() sorts the files, read_theme_file() turns each into a Theme
 * that starts from the struct's defaults, and apply_key() overwrites the fields whose values have
 * the right type. Records are found by their name, which a file may set to something other than
 * its file name. THEMES() builds the shared table on its first call and keeps it unchanged from
 * then on, so the references that the lookups hand out stay valid.
 */
#include "zandrel_pro/theme.h"

#include "zandrel/datadirs.h"
#include "zandrel/numtext.h"
#include "zandrel/yamlfile.h"

#include <QDir>
#include <QFileInfo>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <limits>

namespace theme {

namespace {

using yamlfile::Scalar;

// Each setter leaves the field alone when the value has another type.
void set_text(const YAML::Node& node, QString& field)
{
    const Scalar s = yamlfile::scalar(node);
    if (s.kind == Scalar::Kind::Text)
        field = s.text;
}

void set_optional_text(const YAML::Node& node, std::optional<QString>& field)
{
    const Scalar s = yamlfile::scalar(node);
    if (s.kind == Scalar::Kind::Text)
        field = s.text;
}

// The parsed integer can be wider than int, so its range is checked before the cast; a number
// outside it leaves the default in place.
void set_int(const YAML::Node& node, int& field)
{
    const Scalar s = yamlfile::scalar(node);
    if (s.kind == Scalar::Kind::Int && s.integer >= std::numeric_limits<int>::min()
        && s.integer <= std::numeric_limits<int>::max())
        field = static_cast<int>(s.integer);
}

// All or nothing: the stops are gathered in a local list, and one malformed pair returns before
// the field is touched, so a half-read gradient cannot appear.
void set_gradient(const YAML::Node& node, std::optional<QList<GradientStop>>& field)
{
    if (!node.IsSequence())
        return;
    QList<GradientStop> stops;
    for (const YAML::Node& pair : node) {
        if (!pair.IsSequence() || pair.size() != 2)
            return;
        const Scalar pos = yamlfile::scalar(pair[0]);
        const Scalar col = yamlfile::scalar(pair[1]);
        GradientStop stop;
        // YAML reads 0 or 1 as an integer and 0.5 as a float, so both kinds must be accepted as a
        // position.
        if (pos.kind == Scalar::Kind::Int)
            stop.position = static_cast<double>(pos.integer);
        else if (pos.kind == Scalar::Kind::Float)
            stop.position = pos.real;
        else
            return;
        if (col.kind != Scalar::Kind::Text)
            return;
        stop.color = col.text;
        stops.append(stop);
    }
    // An empty sequence also gets here and sets an empty list, which differs from having no
    // gradient at all.
    field = stops;
}

// True when the key is known, even if its value had the wrong type and was left out. A new Theme
// field needs an entry here, or files cannot set it.
bool apply_key(Theme& t, const QString& key, const YAML::Node& v)
{
    struct IntField {
        const char* key;
        // A pointer to member: it names the field without a record, so the tables can be static
        // and t.*(f.field) picks the field of the record being filled.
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

// Nothing comes back for a file that cannot be loaded or whose top level is a list or a plain
// value. An empty document is accepted and gives a record of defaults named after the file.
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
                const Scalar k = yamlfile::scalar(kv.first);
                if (k.kind != Scalar::Kind::Text)
                    continue;
                const QString& key = k.text;
                if (key == QLatin1String("name")) {
                    QString name;
                    set_text(kv.second, name);
                    // A missing, empty or non-text name falls back to the stem, so the record can
                    // still be looked up by its file name.
                    t.name = name.isEmpty() ? stem : name;
                } else {
                    apply_key(t, key, kv.second);
                }
            }
        } catch (const std::exception&) {
            // A node that makes the YAML library throw costs the whole file, not just one key;
            // load_themes() then carries on with the next file.
            return std::nullopt;
        }
    }
    return t;
}

}  // namespace

// The names in the pairs are the same as the YAML keys that apply_key() reads.
QList<QPair<QString, QString>> Theme::palette() const
{
    return {
        {QStringLiteral("bg_color"), bg_color},
        {QStringLiteral("inner_color"), inner_color},
        {QStringLiteral("track_color"), track_color},
        {QStringLiteral("tick_color"), tick_color},
    };
}

// The accent colours the section, model and pipe rules, accent_sub the sub rule, and the two net
// rules use the record's own colours. section_color is not looked at here, so a caller that wants
// it must pass it as the accent.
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

// The pointer leads into the vector, so it holds only until the table is next changed.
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

// Replacing in place keeps the order: putting a new "b" into a, b, c leaves a, b, c with the new
// record in the middle.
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

// Does not look for a record of the same name, so the caller must check first to keep names
// unique.
void ThemeTable::put_front(const Theme& theme)
{
    _items.insert(_items.begin(), theme);
}

void ThemeTable::move_to_front(const QString& name)
{
    const auto it = std::find_if(_items.begin(), _items.end(), [&](const Theme& t) { return t.name == name; });
    // Rotating the range that ends just after the match moves that one record and keeps the order
    // of the others: a, b, default, c becomes default, a, b, c. An unknown name changes nothing.
    if (it != _items.end())
        std::rotate(_items.begin(), it, it + 1);
}

// Tries the name, then "default", then a built-in record, so it works even on an empty table. The
// last one is static because a reference to a local would dangle.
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

// Every field not set here keeps its initialiser from the struct.
Theme builtin_default()
{
    Theme t;
    t.name = DEFAULT_THEME_NAME;
    t.label = QStringLiteral("Zandrel");
    return t;
}

// Files are put in sorted order, so when two of them give the same name, the later stem's record
// wins but stays at the earlier one's place.
ThemeTable load_themes(const QString& dir)
{
    struct Entry {
        // Kept for sorting: comparing UTF-16 units would put characters beyond U+FFFF, stored as
        // surrogates, before those from U+E000 up.
        std::string stem_utf8;
        QString stem;
        QString path;
    };
    std::vector<Entry> files;
    // No data folder: the built-in look alone (QDir would take an empty name
    // for the current directory).
    const QFileInfoList infos = dir.isEmpty() ? QFileInfoList()
                                              : QDir(dir).entryInfoList({QStringLiteral("*.yaml")},
                                                                        QDir::Files | QDir::Hidden | QDir::CaseSensitive,
                                                                        QDir::NoSort);
    for (const QFileInfo& fi : infos) {
        const QString name = fi.fileName();
        // Cuts the five characters of ".yaml": "dark_racing.yaml" has 16, which leaves the 11 of
        // "dark_racing".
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
    // Checked by record name, not by file: a default.yaml that calls itself something else still
    // leaves "default" to the built-in record.
    if (!table.contains(DEFAULT_THEME_NAME))
        table.put_front(builtin_default());
    else
        table.move_to_front(DEFAULT_THEME_NAME);
    return table;
}

const ThemeTable& THEMES()
{
    // A static local is initialised once, on the first call; theme files changed later are not
    // seen until the next start.
    static const ThemeTable table = load_themes(datadirs::pro_path(QStringLiteral("themes")));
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

// Works on one code point at a time and looks back only at whether the previous one was a letter,
// so "a1b" becomes "A1B" and "ABC" becomes "Abc".
QString title_case(const QString& text)
{
    // Split into code points, since a letter beyond U+FFFF takes two QChars and half of one is not
    // a letter.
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
