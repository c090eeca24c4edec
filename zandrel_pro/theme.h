#pragma once
// Dashboard themes: one YAML mapping per theme in the Pro data folder's
// themes/, loaded once into an ordered table. Nothing here applies a theme;
// the windows read the records.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace theme {

inline const QString DEFAULT_THEME_NAME = QStringLiteral("default");

// One stop of a gauge gradient: position 0..1 along the gauge's range.
struct GradientStop {
    double position = 0.0;
    QString color;
    bool operator==(const GradientStop&) const = default;
};

// One look of the dashboard. A record is never changed once loaded.
struct Theme {
    QString name;
    QString label;
    QString font_family = QStringLiteral("Inter");
    int section_pt = 15;
    int section_weight = 900;
    int section_tracking = 3;
    int model_pt = 16;
    int model_weight = 800;
    int sub_pt = 11;
    QString net_in_color = QStringLiteral("#60c0ff");
    QString net_out_color = QStringLiteral("#ff9040");
    int net_weight = 700;
    int pipe_radius = 2;
    int gauge_min = 150;
    int gauge_gap = 28;
    int sparkline_min = 36;
    int sparkline_max = 160;
    QString bg_color = QStringLiteral("#252040");
    QString inner_color = QStringLiteral("#1e1a35");
    QString track_color = QStringLiteral("#332e55");
    QString tick_color = QStringLiteral("#3d3860");
    QString status_bar_bg = QStringLiteral("#0c0a16");
    QString status_bar_text = QStringLiteral("#e8e8ef");
    std::optional<QList<GradientStop>> gauge_gradient;
    std::optional<QString> section_color;
    std::optional<QString> value_ink;

    // The four gauge colours kept in the configuration, in the order
    // bg_color, inner_color, track_color, tick_color.
    QList<QPair<QString, QString>> palette() const;
    // The dashboard's label style sheet, rules selected by the labels'
    // dynamic property "role".
    QString stylesheet(const QString& accent, const QString& accent_sub) const;

    bool operator==(const Theme&) const = default;
};

// Themes by name, in load order; "default" is always present and first
// once loading has finished.
class ThemeTable {
public:
    const Theme* find(const QString& name) const;
    bool contains(const QString& name) const { return find(name) != nullptr; }
    QStringList names() const;
    int size() const { return static_cast<int>(_items.size()); }
    // Stores the record under its name; a name seen before keeps its place.
    void put(const Theme& theme);
    void put_front(const Theme& theme);
    void move_to_front(const QString& name);

    // The record for the name; empty, null or unknown names give "default".
    const Theme& get(const QString& name) const;
    // The record's label when it has one, else the name in title case.
    QString label(const QString& name) const;

private:
    std::vector<Theme> _items;
};

// The record used when no theme file provides "default".
Theme builtin_default();

// Builds a table from the *.yaml files of `dir` (a missing or unreadable
// folder gives only the built-in default).
ThemeTable load_themes(const QString& dir);

// The process-wide table, loaded on first use from datadirs::pro_dir()/themes.
const ThemeTable& THEMES();
const Theme& DEFAULT_THEME();

const Theme& get_theme(const QString& name = QString());
QString theme_label(const QString& name);

// "dark_racing" -> "Dark_Racing": a letter is upper case when it starts the
// text or follows a non-letter, lower case otherwise.
QString title_case(const QString& text);

}  // namespace theme
