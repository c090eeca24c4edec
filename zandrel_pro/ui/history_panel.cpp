#include "zandrel_pro/ui/history_panel.h"

#include "zandrel/card_box.h"
#include "zandrel/fileio.h"
#include "zandrel_pro/export.h"
#include "zandrel_pro/ui/record_view.h"
#include "zandrel_pro/ui/save_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <tuple>

namespace {

const QStringList COLUMNS = {QStringLiteral("Date"),    QStringLiteral("Duration"), QStringLiteral("CPU max"),
                             QStringLiteral("CPU avg"), QStringLiteral("GPU max"),  QStringLiteral("GPU avg")};

}  // namespace

HistoryPanel::HistoryPanel(QWidget* parent) : HistoryPanelBase(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(record_view::PANEL_STYLE) + QString::fromLatin1(record_view::TABLE_STYLE)
                  + QString::fromLatin1(record_view::BUTTON_STYLE) + cards::scroll_style());

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(8);
    lay->addWidget(record_view::header(QStringLiteral("SESSION HISTORY"), this));
    lay->addWidget(record_view::rule(this));

    _table = record_view::table(COLUMNS, this);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(_table, 1);  // the table takes the tab's height

    std::tie(_export_btn, _refresh_btn) =
        record_view::tool_row(lay, QStringLiteral("Export CSV"), QStringLiteral("Refresh"), this);
    connect(_export_btn, &QPushButton::clicked, this, &HistoryPanel::_export_csv);
    connect(_refresh_btn, &QPushButton::clicked, this, &HistoryPanel::refresh);

    _empty_note = record_view::empty_note(QStringLiteral("No sessions recorded yet."), this);
    lay->addWidget(_empty_note);
    // Without a table the header and the note stay at the top.
    lay->addStretch(0);
}

void HistoryPanel::refresh()
{
    _records = SessionTracker::load_all();
    _table->setRowCount(0);
    const bool any = !_records.empty();
    _table->setVisible(any);
    _empty_note->setVisible(!any);
    _export_btn->setEnabled(any);

    int row = 0;
    for (auto it = _records.rbegin(); it != _records.rend(); ++it, ++row) {
        const SessionRecord& r = *it;
        _table->insertRow(row);
        const QStringList cells = {record_view::date_minutes(r.started_at), record_view::duration(r.duration_s()),
                                   record_view::degrees(r.cpu_temp_max),    record_view::degrees(r.cpu_temp_avg),
                                   record_view::degrees(r.gpu_temp_max),    record_view::degrees(r.gpu_temp_avg)};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            item->setTextAlignment(Qt::AlignCenter);
            _table->setItem(row, col, item);
        }
    }
}

void HistoryPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void HistoryPanel::_export_csv()
{
    const QString path = save_dialog::pick(this, QStringLiteral("Export session history"),
                                           QStringLiteral("zandrel_sessions.csv"), QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    // Written whole or not at all: an existing file is replaced only by the
    // complete new text.
    QString error;
    if (!fileio::replace(path, export_::session_to_csv(_records).toUtf8(), {}, &error))
        save_dialog::warn(this, QStringLiteral("Export failed"), error + QStringLiteral(": '") + path + QLatin1Char('\''));
}
