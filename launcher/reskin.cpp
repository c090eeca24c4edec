/*
 * Re-skins by text substitution: the palette table and a theme's colours become a ColorMap, and
 * remap_qss() swaps the literals it finds in a style sheet. Two properties on a widget carry state
 * from one run to the next: the captured sheet, from which each remap starts, and the sheet last
 * applied here, which reveals a change by the owner. theme_dialog() uses no captures and remaps
 * the sheets once in place, then corrects the button text. Widget lists are taken before any sheet
 * is set and held as QPointers, so a widget deleted midway reads as null and is skipped.
 */
#include "launcher/reskin.h"

#include "zandrel/cards.h"

#include <QAtomicInt>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace reskin {

namespace {

QStringList words(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

QList<QPointer<QWidget>> snapshot(const QList<QWidget*>& widgets)
{
    QList<QPointer<QWidget>> out;
    out.reserve(widgets.size());
    for (QWidget* w : widgets)
        out << QPointer<QWidget>(w);
    return out;
}

// findChildren() searches the whole subtree but leaves out the root itself; tree_widgets() adds
// it.
template <class T>
QList<QPointer<QWidget>> descendants(QWidget* root)
{
    QList<QWidget*> found;
    for (T* w : root->findChildren<T*>())
        found << w;
    return snapshot(found);
}

const QString DEFAULT_CARD_BG = QStringLiteral("#1a1630");
const QString DEFAULT_CARD_BORDER = QStringLiteral("#443e70");
// The text of a card's one-pixel separators.
const QString SEPARATOR_MARK = QStringLiteral("background:#332e55");

// The sheet the re-skin routines last left on a widget. A widget whose sheet
// differs from it was restyled by its owner since.
const char* const APPLIED = "_zr_reskin_applied";

// No value means the widget was never marked, which differs from a remembered empty sheet.
std::optional<QString> applied(const QWidget* w)
{
    const QVariant v = w->property(APPLIED);
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Sets the sheet when it differs from the current one, and remembers it as
// the re-skin's own (`last`: what was remembered so far).
void apply(QWidget* w, const QString& current, const QString& wanted, const std::optional<QString>& last)
{
    // Setting a sheet makes Qt style the widget and its children again, so an equal text is not
    // set.
    if (wanted != current)
        w->setStyleSheet(wanted);
    // Also true when nothing was remembered, so a widget gets its mark even if its sheet already
    // had the wanted text.
    if (last != wanted)
        w->setProperty(APPLIED, wanted);
}

}  // namespace

const std::vector<PaletteRole>& ZANDREL_PALETTE()
{
    // A new literal goes under one role only: in a ColorMap the later of two entries for the same
    // literal would win.
    static const std::vector<PaletteRole> table = {
        {QStringLiteral("bg"), words("#1a1630 #0a0814 #13102a #1a1a2e #110e24")},
        {QStringLiteral("surface"), words("#252040 #2d2850 #1e1b3a #1e1a35 #2a2545 #2a2445 #2a2640")},
        {QStringLiteral("border"), words("#443e70 #332e55 #3d3660 #444")},
        {QStringLiteral("hover"), words("#3d3870 #352f5e")},
        {QStringLiteral("accent"), words("#7c6ef5 #9080ff #a89cf7 #9282f7 #9585f7 #6457d4 #a78bfa")},
        {QStringLiteral("text"), words("#ffffff #fff #eee #ddd #ccc #eeeeff #e8e8ef")},
        {QStringLiteral("dim"),
         words("#aaaacc #aaa #888 #665e88 #555e88 #666 #999 #7a7a8c #9a94c8 #9a93c0 #665599 #554e80")},
        // Text and outlines of disabled controls.
        {QStringLiteral("off"), words("#57527a")},
    };
    return table;
}

// ---------------------------------------------------------------------------

ColorMap::ColorMap(const QList<QPair<QString, QString>>& entries)
{
    QStringList keys;
    for (const auto& [literal, colour] : entries) {
        const QString key = literal.toLower();
        // A repeated literal enters the pattern once, while the insert below lets its last colour
        // win.
        if (!_to.contains(key))
            keys << key;
        _to.insert(key, colour);
    }
    // The regular expression takes the first alternative that fits. With "#fff" ahead of
    // "#ffffff", white would match after four characters and leave a stray "fff" behind the new
    // colour.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QStringList alternatives;
    for (const QString& k : std::as_const(keys))
        alternatives << QRegularExpression::escape(k);
    _pattern = QRegularExpression(alternatives.join(QLatin1Char('|')), QRegularExpression::CaseInsensitiveOption);
    _pattern.optimize();
}

bool is_default_theme(const theme::Theme* theme)
{
    return !theme || theme->name.isEmpty() || theme->name == theme::DEFAULT_THEME_NAME;
}

QColor parse_color(const QString& text)
{
    const QColor c = QColor::fromString(text);
    return c.isValid() ? c : QColor(Qt::black);
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    // Example: channels 37 and 124 with t = 0.4 give 22.2 + 49.6 = 71.8, so 72. t is not clamped;
    // the callers here pass 0.3 to 0.65.
    auto channel = [t](int x, int y) {
        return static_cast<int>(std::nearbyint(double(x) * (1.0 - t) + double(y) * t));
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

QString hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

QColor theme_accent(const theme::Theme& theme)
{
    // An empty section_color counts as unset; parsed, it would turn into black.
    if (theme.section_color && !theme.section_color->isEmpty())
        return parse_color(*theme.section_color);
    return cards::contrast_color(theme.bg_color);
}

QColor accent_color(const theme::Theme* theme)
{
    return is_default_theme(theme) ? QColor(0x7c, 0x6e, 0xf5) : theme_accent(*theme);
}

std::optional<ColorMap> panel_color_remap(const theme::Theme* theme)
{
    // Also true for a null theme, so the dereferences below never meet one.
    if (is_default_theme(theme))
        return std::nullopt;
    const QColor base = parse_color(theme->status_bar_bg);
    const QColor accent = theme_accent(*theme);
    const QColor text = parse_color(theme->status_bar_text);
    const QColor surface = parse_color(theme->track_color);
    const QColor border = parse_color(theme->tick_color);

    // The keys must match the role names of ZANDREL_PALETTE(): a role without an entry would map
    // its literals to an empty text and so delete them from the sheet. "dim" and "off" fade the
    // text towards the background: white on black gives 178 and 89 per channel.
    const QHash<QString, QString> role_hex = {
        {QStringLiteral("bg"), hex(base)},
        {QStringLiteral("surface"), hex(surface)},
        {QStringLiteral("border"), hex(border)},
        {QStringLiteral("hover"), hex(mix(surface, accent, 0.4))},
        {QStringLiteral("accent"), hex(accent)},
        {QStringLiteral("text"), hex(text)},
        {QStringLiteral("dim"), hex(mix(text, base, 0.3))},
        {QStringLiteral("off"), hex(mix(text, base, 0.65))},
    };
    QList<QPair<QString, QString>> entries;
    for (const PaletteRole& r : ZANDREL_PALETTE())
        for (const QString& literal : r.literals)
            entries.append({literal, role_hex.value(r.role)});
    return ColorMap(entries);
}

QString remap_qss(const QString& style, const ColorMap& map)
{
    // A map without entries must stop here, since its empty pattern would match at every position.
    if (style.isEmpty() || map.size() == 0)
        return style;
    QString out;
    out.reserve(style.size());
    // End of the part already copied. With "#fff" mapped to "#102030", "color:#FFF;" matches at 6
    // to 10: "color:" and "#102030" are written, done becomes 10 and the tail adds ";". Inserted
    // colours are not scanned again, so one that is itself a palette literal stays as it is.
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = map.pattern().globalMatch(style);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(style).mid(done, m.capturedStart() - done);
        out += map.value(m.captured());
        done = m.capturedEnd();
    }
    out += QStringView(style).mid(done);
    return out;
}

QString theme_tab_style(const theme::Theme* theme)
{
    QString bar = QStringLiteral("#1a1630");
    QString tab_text = QStringLiteral("#999");
    QString selection = QStringLiteral("#7c6ef5");
    QString selected_text = QStringLiteral("#fff");
    // In a theme the selected tab's text shares the accent with its underline; in the default look
    // it is white.
    if (!is_default_theme(theme)) {
        const QColor bg = parse_color(theme->status_bar_bg);
        bar = hex(bg);
        tab_text = hex(mix(parse_color(theme->status_bar_text), bg, 0.35));
        selection = hex(theme_accent(*theme));
        selected_text = selection;
    }
    return QStringLiteral("QTabWidget::pane { border: none; }"
                          " QTabBar { background: %1; }"
                          " QTabBar::tab { background: %1; color: %2; font-size: 13px; font-weight: bold;"
                          " padding: 9px 13px; border-bottom: 3px solid transparent; }"
                          " QTabBar::tab:selected { color: %3; border-bottom: 3px solid %4; }"
                          " QTabBar::tab:hover { color: %4; }")
        .arg(bar, tab_text, selected_text, selection);
}

void theme_dialog(QWidget* dialog, const theme::Theme* theme)
{
    if (!dialog)
        return;
    const bool is_default = is_default_theme(theme);
    QString background = DEFAULT_CARD_BG;
    QString border = DEFAULT_CARD_BORDER;
    if (!is_default) {
        if (!theme->status_bar_bg.isEmpty())
            background = theme->status_bar_bg;
        if (!theme->tick_color.isEmpty())
            border = theme->tick_color;
    }

    QWidget* wrap = dialog->findChild<QWidget*>(QStringLiteral("wrap"));
    if (wrap) {
        // Lets the sheet's background be drawn also when the card is a QWidget subclass without
        // paint code for it.
        wrap->setAttribute(Qt::WA_StyledBackground);
        wrap->setStyleSheet(QStringLiteral("#wrap { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(background, border));
        repaint_card(wrap);
    }

    // Separators are recognised by their default colour, so this pass comes before the remap,
    // which would replace that colour in labels and buttons. It runs for the default theme too.
    const QString separator = QStringLiteral("background:") + border + QLatin1Char(';');
    for (const QPointer<QWidget>& w : descendants<QWidget>(dialog)) {
        if (!w || w == wrap)
            continue;
        const QString sheet = w->styleSheet();
        if (!sheet.isEmpty() && sheet.contains(SEPARATOR_MARK))
            w->setStyleSheet(separator);
    }
    if (is_default)
        return;

    const std::optional<ColorMap> map = panel_color_remap(theme);
    QList<QPointer<QWidget>> targets = descendants<QLabel>(dialog);
    targets += descendants<QPushButton>(dialog);
    for (const QPointer<QWidget>& w : std::as_const(targets)) {
        if (!w || w->styleSheet().isEmpty())
            continue;
        w->setStyleSheet(remap_qss(w->styleSheet(), *map));
    }
    // Has to come last: the contrast is worked out from the fills the remap has just written.
    fix_filled_button_text(dialog);
}

void fix_filled_button_text(QWidget* root)
{
    if (!root)
        return;
    static const QRegularExpression fill(QStringLiteral("background:\\s*#([0-9a-fA-F]{6})"));
    static const QRegularExpression ink(QStringLiteral("color:\\s*#[0-9a-fA-F]{3,8}"));
    for (const QPointer<QWidget>& w : descendants<QPushButton>(root)) {
        if (!w)
            continue;
        const QString sheet = w->styleSheet();
        const QRegularExpressionMatch m = fill.match(sheet);
        if (!m.hasMatch())
            continue;
        const QString wanted = QStringLiteral("color:") + hex(cards::contrast_color(QLatin1Char('#') + m.captured(1)));
        // Rule by rule: a disabled state keeps its own, fainter ink.
        QString fixed;
        qsizetype at = 0;
        // Each piece runs up to and including its "}": "A{x}B:disabled{y}" is cut at 4 and 17.
        // Bare declarations without braces form one piece up to the end and are recoloured.
        while (at < sheet.size()) {
            qsizetype end = sheet.indexOf(QLatin1Char('}'), at);
            end = end < 0 ? sheet.size() : end + 1;
            QString rule = sheet.mid(at, end - at);
            const qsizetype open = rule.indexOf(QLatin1Char('{'));
            // Looks at the selector alone, the part before "{".
            if (open < 0 || !rule.left(open).contains(QLatin1String(":disabled")))
                rule.replace(ink, wanted);
            fixed += rule;
            at = end;
        }
        // Going through apply() records the new text as the re-skin's own; otherwise the next
        // retheme would take it for an owner's change and capture it.
        if (fixed != sheet)
            apply(w, sheet, fixed, applied(w));
    }
}

void repaint_card(QWidget* card_frame)
{
    // A sheet changed before the card first shows is not always what its
    // background is painted with: polished again, it is.
    card_frame->style()->unpolish(card_frame);
    card_frame->style()->polish(card_frame);
    card_frame->update();
}

// ---------------------------------------------------------------------------

StyleStore::StyleStore()
{
    // Numbers the stores across the process, so two of them never share a property. Only
    // uniqueness matters, hence the relaxed order.
    static QAtomicInt next;
    _key = "_zr_qss_captured_" + QByteArray::number(next.fetchAndAddRelaxed(1));
}

std::optional<QString> StyleStore::captured(const QWidget* w) const
{
    const QVariant v = w->property(_key.constData());
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

void StyleStore::capture(QWidget* w, const QString& sheet) const
{
    w->setProperty(_key.constData(), sheet);
}

namespace {

// Example with "#ddd" mapped to "#102030": the first run captures "color:#ddd" and sets
// "color:#102030". A later theme starts from the captured text again, because "#102030" is no
// palette literal and could not be mapped. Without a map "color:#ddd" returns. If the owner sets
// "color:#888" in between, the current sheet differs from the remembered one and is captured
// instead.
void retheme_one(QWidget* w, const ColorMap* map, const StyleStore& store)
{
    const QString current = w->styleSheet();
    std::optional<QString> captured = store.captured(w);
    const std::optional<QString> last = applied(w);
    const bool owner_changed = captured && last && current != *last;

    if (!map) {
        // Never captured means never themed through this store, so there is nothing to put back.
        if (!captured)
            return;
        if (owner_changed) {
            // The owner's look stands; it is what a theme starts from next.
            store.capture(w, current);
            apply(w, current, current, last);
            return;
        }
        apply(w, current, *captured, last);
        return;
    }

    if (!captured || owner_changed) {
        store.capture(w, current);
        captured = current;
    }
    // Nothing to remap, but the mark is still needed: by it a sheet the owner sets later is
    // noticed.
    if (captured->isEmpty()) {
        apply(w, current, current, last);
        return;
    }
    apply(w, current, remap_qss(*captured, *map), last);
}

}  // namespace

QList<QPointer<QWidget>> tree_widgets(QWidget* root)
{
    if (!root)
        return {};
    QList<QPointer<QWidget>> widgets{QPointer<QWidget>(root)};
    widgets += descendants<QWidget>(root);
    return widgets;
}

void retheme_widgets(const QList<QPointer<QWidget>>& widgets, const ColorMap* map, const StyleStore& store)
{
    for (const QPointer<QWidget>& w : widgets)
        if (w)
            retheme_one(w, map, store);
}

void retheme_tree(QWidget* root, const ColorMap* map, const StyleStore& store)
{
    retheme_widgets(tree_widgets(root), map, store);
}

// ---------------------------------------------------------------------------

gauge::Stops dimm_gradient_stops(const theme::Theme* theme)
{
    gauge::Stops stops;
    if (!theme || !theme->gauge_gradient)
        return stops;
    // The stops keep the theme's order; nothing here sorts them, and lerp_gradient() expects
    // ascending positions.
    for (const theme::GradientStop& s : *theme->gauge_gradient)
        stops.push_back({s.position, parse_color(s.color)});
    return stops;
}

QColor lerp_gradient(const gauge::Stops& stops, double ratio)
{
    if (stops.empty())
        return QColor(0x80, 0x80, 0x80);
    // The gauge's colour lookup: same clamping, same pair search, same
    // short-way HSV blend.
    return gauge::color_at(stops, ratio);
}

}  // namespace reskin
