/*
 * Shows the stored sessions as a read-only table and writes them out as CSV. A load is requested
 * on show or by the Refresh button; the loader later hands its records to _show_records, which
 * feeds the row model and switches between the table and the empty note. The model and the export
 * work from the loader's records, kept oldest first, and the model turns the order round when a
 * cell is asked for.
 */
#include "zandrel_pro/ui/history_panel.h"

#include "zandrel/card_box.h"
#include "zandrel/fileio.h"
#include "zandrel_pro/export.h"
#include "zandrel_pro/ui/record_view.h"
#include "zandrel_pro/ui/save_dialog.h"

#include <QAbstractTableModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <tuple>

namespace {

// The order is tied to the column numbers in HistoryRows::data, and the length gives columnCount:
// a new title needs its own case there, or its cells stay blank.
const QStringList COLUMNS = {QStringLiteral("Date"),    QStringLiteral("Duration"), QStringLiteral("CPU max"),
                             QStringLiteral("CPU avg"), QStringLiteral("GPU max"),  QStringLiteral("GPU avg")};

}  // namespace

// The table's rows: one per stored session, newest first.
class HistoryRows : public RecordRows<QAbstractTableModel> {
public:
    using RecordRows::RecordRows;

    int columnCount(const QModelIndex& parent = {}) const override
    {
        // A flat table: a cell has no children, so a valid parent has no columns.
        return parent.isValid() ? 0 : static_cast<int>(COLUMNS.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        if (role != Qt::DisplayRole)
            return {};
        // Reverses the order: with 5 records, row 0 reads index 4 and row 4 reads index 0. The
        // arithmetic is unsigned, so the row check above must hold or the index would wrap round
        // to a huge number.
        const SessionRecord& r = (*_records)[_records->size() - 1 - static_cast<size_t>(index.row())];
        switch (index.column()) {
        case 0:
            return record_view::date_minutes(r.started_at);
        case 1:
            return record_view::duration(r.duration_s());
        case 2:
            return record_view::degrees(r.cpu_temp_max);
        case 3:
            return record_view::degrees(r.cpu_temp_avg);
        case 4:
            return record_view::degrees(r.gpu_temp_max);
        case 5:
            return record_view::degrees(r.gpu_temp_avg);
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COLUMNS.size())
            return COLUMNS[section];
        // The rest goes to the base class, which numbers the rows from 1 in the vertical header.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
};

HistoryPanel::HistoryPanel(QWidget* parent) : HistoryPanelBase(parent)
{
    // A plain QWidget subclass does not paint a style sheet's background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Joined into one string because a second setStyleSheet call would replace the first.
    setStyleSheet(QString::fromLatin1(record_view::PANEL_STYLE) + QString::fromLatin1(record_view::TABLE_STYLE)
                  + QString::fromLatin1(record_view::BUTTON_STYLE) + cards::scroll_style());

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(8);
    lay->addWidget(record_view::header(QStringLiteral("SESSION HISTORY"), this));
    lay->addWidget(record_view::rule(this));

    _rows = new HistoryRows(this);
    _table = record_view::table(_rows, this);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(_table, 1);  // the table takes the tab's height

    // The pair comes back in the order of the two captions, export first.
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
    // Returns without new rows: they arrive through the callback given to _loader, which calls
    // _show_records.
    _loader.load();
}

// Table and note exclude each other, and with no records the export button is disabled, so an
// empty history cannot be exported.
void HistoryPanel::_show_records(const SessionLoader::Records& records)
{
    _rows->set_records(records);
    const bool any = !records->empty();
    _table->setVisible(any);
    _empty_note->setVisible(!any);
    _export_btn->setEnabled(any);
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
    // An empty path means no file was chosen; the export ends without a message.
    if (path.isEmpty())
        return;
    // Written whole or not at all: an existing file is replaced only by the
    // complete new text. The user's records stay theirs alone.
    QString error;
    // The records are fetched after the dialog returns, so the file holds what the loader has by
    // then, not what it had at the click. On failure the warning joins the reason and the path.
    if (!fileio::replace(path, export_::session_to_csv(*_loader.records()).toUtf8(), {fileio::PRIVATE_MODE, {}}, &error))
        save_dialog::warn(this, QStringLiteral("Export failed"), error + QStringLiteral(": '") + path + QLatin1Char('\''));
}
