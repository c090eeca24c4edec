#pragma once
// Theme re-skinning of widgets built with the default look.
//
// The core's widgets and the Pro settings rows carry their look as style
// sheets written with fixed hex colours. Every such colour belongs to one of
// eight palette roles; a theme gives each role a colour, and a sheet is
// re-skinned by replacing each known hex literal with its role's colour.
// The default theme is the default look itself: it has no colour map, and
// re-skinning to it restores what was there.
//
// Everything here is a free routine without state of its own (the style
// store lives on the widgets it describes), runs on the GUI thread, and
// never throws. A theme passed as nullptr counts as the default theme, as
// does one whose name is "default" or empty.
#include "zandrel/gauge.h"
#include "zandrel_pro/theme.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace reskin {

// The default look's hex literals by palette role, in role order. Matching
// ignores case; no literal belongs to two roles.
struct PaletteRole {
    QString role;
    QStringList literals;
};
const std::vector<PaletteRole>& ZANDREL_PALETTE();

// The temperatures (°C) at the two ends of a DIMM heat bar.
inline constexpr double DIMM_HEAT_LO = 0.0;
inline constexpr double DIMM_HEAT_HI = 100.0;

// Palette literal (lower case) -> the theme's colour for its role ("#rrggbb").
// The matcher for the literals is compiled once per map.
class ColorMap {
public:
    ColorMap() = default;
    explicit ColorMap(const QList<QPair<QString, QString>>& entries);

    // The replacement of a literal (any case), or an empty text.
    QString value(const QString& literal) const { return _to.value(literal.toLower()); }
    qsizetype size() const { return _to.size(); }
    const QHash<QString, QString>& entries() const { return _to; }
    // All literals as alternatives, longest first, case ignored.
    const QRegularExpression& pattern() const { return _pattern; }

private:
    QHash<QString, QString> _to;
    QRegularExpression _pattern;
};

// True for nullptr and for a theme named "default" or without a name.
bool is_default_theme(const theme::Theme* theme);

// A colour text through Qt's parser; a text it cannot read is black.
QColor parse_color(const QString& text);
// a × (1 − t) + b × t per channel, rounded half to even; opaque.
QColor mix(const QColor& a, const QColor& b, double t);
// "#rrggbb", lower case.
QString hex(const QColor& c);
// The theme's accent: section_color when set, else the contrast colour of
// its bg_color.
QColor theme_accent(const theme::Theme& theme);
// The colour of the accent role in a theme's look: the default look's
// #7c6ef5, else the theme's accent. The keyboard focus is drawn in it.
QColor accent_color(const theme::Theme* theme);

// The colour map of a theme; none for the default theme.
std::optional<ColorMap> panel_color_remap(const theme::Theme* theme);

// The sheet with every palette literal replaced, in one left-to-right scan,
// longest literal first, case ignored. Nothing checks what follows a match:
// "#444444" becomes the border colour followed by "444".
QString remap_qss(const QString& style, const ColorMap& map);

// The sheet of the Pro tab widget and its tab bar for the theme.
QString theme_tab_style(const theme::Theme* theme);

// Re-skins a card dialog (About, Quit, Reset to defaults) in place: its
// `wrap` card, its one-pixel separators, and for a non-default theme the
// sheets of its labels and push buttons. Expects the dialog's sheets in the
// default look (card dialogs are built fresh for every showing).
void theme_dialog(QWidget* dialog, const theme::Theme* theme);

// Readable text on the push buttons below `root` that have a
// "background:#rrggbb" fill: every "color:#..." value in the button's sheet
// becomes the contrast colour of its first such fill (#ffffff on a dark
// fill, #1a1a1a on a light one), except in its :disabled rules, which keep
// their faint ink.
void fix_filled_button_text(QWidget* root);

// Paints a card's frame (its `wrap`) with the sheet it holds now, also when
// the sheet changed before the card first showed.
void repaint_card(QWidget* card_frame);

// Where a re-skinned widget keeps its captured sheet: a dynamic property on
// the widget itself, so an entry dies with its widget and can never be
// applied to another one that reuses the address. Each store has its own
// property name; the caller keeps the store as long as it re-skins.
class StyleStore {
public:
    StyleStore();

    // The sheet captured for the widget, if any.
    std::optional<QString> captured(const QWidget* w) const;
    void capture(QWidget* w, const QString& sheet) const;

private:
    QByteArray _key;
};

// Re-skins `root` and every widget below it from their captured sheets.
// With a map, a widget met for the first time has its current sheet
// captured, and gets the remapped captured sheet; without a map (default
// theme) captured sheets are put back. A widget whose sheet its owner
// changed after the re-skin routines last wrote it (it no longer holds what
// they left there; fix_filled_button_text counts as one of them) has its
// current sheet captured again, so a run-time look (an update banner's
// verdict, a severity colour) is never put back to an older one. Sheets are
// set only where the text changes.
void retheme_tree(QWidget* root, const ColorMap* map, const StyleStore& store);
inline void retheme_tree(QWidget* root, const std::optional<ColorMap>& map, const StyleStore& store)
{
    retheme_tree(root, map ? &*map : nullptr, store);
}
// The same for a list of widgets (gone ones are skipped): a tree re-skinned
// a part at a time, each widget as retheme_tree() would.
void retheme_widgets(const QList<QPointer<QWidget>>& widgets, const ColorMap* map, const StyleStore& store);
// The root and every widget below it, in retheme_tree()'s order.
QList<QPointer<QWidget>> tree_widgets(QWidget* root);

// The theme's gauge_gradient as colour stops; empty when it has none.
gauge::Stops dimm_gradient_stops(const theme::Theme* theme);

// The colour at `ratio` (clamped to 0..1) along stops in ascending
// position, blended in HSV the short way round the hue circle; #808080
// without stops.
QColor lerp_gradient(const gauge::Stops& stops, double ratio);

}  // namespace reskin
