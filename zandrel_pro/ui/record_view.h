#pragma once
// What the record panels (Health, Sessions, History, Benchmark, Crashes)
// share: the texts of recorded figures (local dates, durations,
// temperatures; numbers through numtext: locale-free, exact ties to the
// even digit), the tab header and rule, and the style sheets of their
// tables and buttons. Colours are the default look's palette literals,
// which a theme re-skin replaces by their text.
#include <QString>
#include <QStringList>

#include <utility>

class QAbstractItemModel;
class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;

namespace record_view {

// The panel itself: background, text colour and font.
inline constexpr const char* PANEL_STYLE =
    "QWidget { background: #1a1630; color: #ccc; font-family: Inter; font-size: 14px; }";
// Tables with their header sections, and the tool-row buttons.
extern const char* const TABLE_STYLE;
extern const char* const BUTTON_STYLE;

// The tab's header ("SESSION HISTORY") and the rule under it.
QLabel* header(const QString& text, QWidget* parent);
QFrame* rule(QWidget* parent);
// A read-only table: the first column stretches, the others fit their
// contents, no row header.
QTableWidget* table(const QStringList& columns, QWidget* parent);
// The same over a model whose cells are made when they are shown (a table
// of thousands of rows).
QTableView* table(QAbstractItemModel* model, QWidget* parent);
// The tool row under the table (a stretch, then the two buttons with a
// pointing-hand cursor), added to `layout`.
std::pair<QPushButton*, QPushButton*> tool_row(QBoxLayout* layout, const QString& first, const QString& second,
                                               QWidget* parent);
// The note shown in place of the records: centred, #999, 12 px.
QLabel* empty_note(const QString& text, QWidget* parent);

// The local time of `epoch` (seconds, fraction cut off) in a strftime form.
QString local_time(double epoch, const char* format);
// "%Y-%m-%d %H:%M" (2024-06-07 21:45)
QString date_minutes(double epoch);

// Whole minutes and seconds, never folded into hours: "125m 03s".
QString duration(double seconds);
// With hours once there are any: "07m 05s", "1h 02m 09s".
QString elapsed(double seconds);

// No decimals, in the chosen unit (temp_unit): "64°C", "147°F"; "—" when
// the record has no data.
QString degrees(double celsius);

}  // namespace record_view
