/*
 * Builds the widgets and texts that the record panels share, so that tables, headers and figures
 * look alike in each tab. The builders create a widget under the given parent and leave placing it
 * to the caller, except tool_row(), which adds its row to the layout itself. Both table() forms
 * finish in shape(), which sets the column widths and turns editing off. On the text side,
 * duration() and elapsed() first reduce their input to whole, non-negative seconds, then split
 * that count.
 */
#include "zandrel_pro/ui/record_view.h"

#include "zandrel/numtext.h"
#include "zandrel/timebase.h"
#include "zandrel_pro/temp_unit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

namespace record_view {

// The QTableView selectors match subclasses too, so this one sheet serves both table() forms.
const char* const TABLE_STYLE =
    "QTableView { background: #252040; border: 1px solid #332e55; gridline-color: #332e55; border-radius: 4px; }"
    "QTableView::item { padding: 4px 8px; }"
    "QTableView::item:selected { background: #3d3870; color: white; }"
    "QHeaderView::section { background: #1a1630; color: #9080ff; font-size: 14px; font-weight: bold;"
    " letter-spacing: 1px; border: none; border-bottom: 1px solid #332e55; padding: 4px 8px; }";
const char* const BUTTON_STYLE =
    "QPushButton { background: #252040; border: 1px solid #443e70; border-radius: 6px; color: #ccc;"
    " padding: 6px 14px; }"
    "QPushButton:hover { background: #2d2850; color: white; }"
    "QPushButton:disabled { color: #555; border: 1px solid #332e55; }";

QLabel* header(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: #9080ff; font-size: 14px; font-weight: bold; letter-spacing: 2px;"));
    return l;
}

QFrame* rule(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #332e55;"));
    return line;
}

namespace {

// The first column stretches, the others fit their contents; no row
// header, no editing.
void shape(QTableView* t)
{
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all sections, which would otherwise put column 0 back to fitting
    // its contents. Section 0 has to exist by now, so both callers set up their columns first.
    t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

}  // namespace

QTableWidget* table(const QStringList& columns, QWidget* parent)
{
    auto* t = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    t->setHorizontalHeaderLabels(columns);
    shape(t);
    return t;
}

QTableView* table(QAbstractItemModel* model, QWidget* parent)
{
    auto* t = new QTableView(parent);
    // The view does not take ownership of the model; its lifetime stays with the caller.
    t->setModel(model);
    shape(t);
    // Columns fit the rows on show, not thousands of them.
    t->horizontalHeader()->setResizeContentsPrecision(0);
    return t;
}

std::pair<QPushButton*, QPushButton*> tool_row(QBoxLayout* layout, const QString& first, const QString& second,
                                               QWidget* parent)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch();
    const std::pair<QPushButton*, QPushButton*> buttons{new QPushButton(first, parent), new QPushButton(second, parent)};
    for (QPushButton* b : {buttons.first, buttons.second}) {
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    }
    layout->addLayout(row);
    return buttons;
}

QLabel* empty_note(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: #999; font-size: 12px;"));
    return note;
}

namespace {

QString two_digits(long long n)
{
    // Pads but never cuts: 5 gives "05", 125 stays "125".
    return numtext::integer(n).rightJustified(2, QLatin1Char('0'));
}

// Whole seconds with the fraction cut off; a clock that stepped back gives
// no negative time.
long long whole_seconds(double seconds)
{
    // The finite test comes before the cast, which is undefined for NaN or infinity; those give 0,
    // and 59.9 gives 59.
    return std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
}

}  // namespace

QString local_time(double epoch, const char* format)
{
    return QString::fromStdString(timebase::local_time_text(epoch, format));
}

QString date_minutes(double epoch)
{
    return local_time(epoch, "%Y-%m-%d %H:%M");
}

QString duration(double seconds)
{
    const long long s = whole_seconds(seconds);
    // 7503 s: 7503 / 60 = 125 and 7503 % 60 = 3, so "125m 03s".
    return two_digits(s / 60) + QStringLiteral("m ") + two_digits(s % 60) + QLatin1Char('s');
}

QString elapsed(double seconds)
{
    const long long s = whole_seconds(seconds);
    const long long h = s / 3600;
    // Minutes left over after whole hours: 3729 s has h = 1, 3729 % 3600 = 129, 129 / 60 = 2 and
    // 3729 % 60 = 9, so "1h 02m 09s".
    const QString ms = two_digits(s % 3600 / 60) + QStringLiteral("m ") + two_digits(s % 60) + QLatin1Char('s');
    return h > 0 ? numtext::integer(h) + QStringLiteral("h ") + ms : ms;
}

QString degrees(double celsius)
{
    return temp_unit::degrees(celsius);
}

}  // namespace record_view
