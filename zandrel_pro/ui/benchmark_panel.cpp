/*
 * Compares two stored sessions on a card that can be saved as an image. Showing the panel or
 * pressing Refresh first returns the pickers to the two newest known sessions and then asks the
 * loader to look again; records it delivers arrive in _show_records, which refills the model both
 * pickers share. Each path ends in _update, which turns the two picker indexes into records,
 * compares them and rebuilds the table. This works because picker index i is record i of the
 * loader, so the model and the loader must hold the same list. Programmatic picker changes run
 * with signals blocked and are followed by one explicit _update.
 */
#include "zandrel_pro/ui/benchmark_panel.h"

#include "zandrel/card_box.h"
#include "zandrel/fileio.h"
#include "zandrel/list_box.h"
#include "zandrel/numtext.h"
#include "zandrel/reading.h"
#include "zandrel_pro/benchmark.h"
#include "zandrel_pro/site.h"
#include "zandrel_pro/temp_unit.h"
#include "zandrel_pro/ui/record_view.h"
#include "zandrel_pro/ui/save_dialog.h"

#include <QBuffer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QAbstractListModel>
#include <QListView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace {

const char* const PICKER_STYLE =
    "QComboBox { background: #252040; border: 1px solid #443e70; border-radius: 6px; color: #ccc;"
    " padding: 6px 10px; }"
    "QComboBox:hover { border: 1px solid #7c6ef5; }"
    "QComboBox QAbstractItemView { background: #252040; color: #ccc; selection-background-color: #3d3870; }";

// In the change column green marks an improvement, red a worsening, and grey a change with no
// verdict or none to show; grey also dims the metric names.
const QColor GREY(0x88, 0x88, 0x88);
const QColor GREEN(0x4a, 0xde, 0x80);
const QColor RED(0xf8, 0x71, 0x71);

QString picker_label(const SessionRecord& r)
{
    return record_view::date_minutes(r.started_at) + QStringLiteral("  ·  ") + record_view::duration(r.duration_s());
}

// The item has no owner until setItem hands it to the table, so each one made here must be placed.
// Without a colour the foreground is left unset and the table's own styling decides it.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align, const std::optional<QColor>& colour = {})
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    if (colour)
        item->setForeground(*colour);
    return item;
}

}  // namespace

// Both pickers' entries, one per stored session, oldest first, each made
// when a picker shows it.
class SessionEntries : public RecordRows<QAbstractListModel> {
public:
    using RecordRows::RecordRows;

    // The row is checked against rowCount() before the cast, so a stale index yields an empty
    // value and never reaches past the records. Display and edit roles both give the text, since a
    // combo box may ask for either; other roles, such as icons or fonts, get nothing.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return picker_label((*_records)[static_cast<size_t>(index.row())]);
    }
};

BenchmarkPanel::BenchmarkPanel(QWidget* parent) : QWidget(parent)
{
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(record_view::PANEL_STYLE) + QString::fromLatin1(PICKER_STYLE)
                  + QString::fromLatin1(record_view::TABLE_STYLE) + QString::fromLatin1(record_view::BUTTON_STYLE)
                  + cards::scroll_style());

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(8);
    lay->addWidget(record_view::header(QStringLiteral("BEFORE / AFTER BENCHMARK"), this));

    auto* pickers = new QHBoxLayout();
    pickers->setSpacing(8);
    // Owned by the panel and not by a picker, so that both pickers can use the one model.
    _entries = new SessionEntries(this);
    _before = new ListBox(this);
    _after = new ListBox(this);
    for (QComboBox* c : {_before, _after}) {
        c->setModel(_entries);
        // The open list lays out one entry for all (they are alike), not
        // every session.
        if (auto* list = qobject_cast<QListView*>(c->view()))
            list->setUniformItemSizes(true);
    }
    pickers->addWidget(new QLabel(QStringLiteral("Before"), this));
    pickers->addWidget(_before, 1);
    pickers->addWidget(new QLabel(QStringLiteral("After"), this));
    pickers->addWidget(_after, 1);
    lay->addLayout(pickers);
    // A pick by the user in either box redraws the comparison; code that moves both boxes blocks
    // these signals first.
    for (QComboBox* c : {_before, _after})
        connect(c, &QComboBox::currentIndexChanged, this, &BenchmarkPanel::_update);

    // Written for frames: the labels and the table inside the card take the
    // card's background too.
    _card = new QFrame(this);
    _card->setStyleSheet(QStringLiteral("QFrame { background: #1a1630; }"));
    auto* card = new QVBoxLayout(_card);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(10);
    auto* brand = new QLabel(QStringLiteral("ZANDREL PRO"), _card);
    brand->setStyleSheet(QStringLiteral("color: #9080ff; font-size: 13px; font-weight: bold; letter-spacing: 2px;"));
    card->addWidget(brand);
    _headline = new QLabel(QStringLiteral(" - "), _card);
    _headline->setTextFormat(Qt::PlainText);
    _headline->setWordWrap(true);
    _headline->setStyleSheet(QStringLiteral("color: white; font-size: 22px; font-weight: bold;"));
    card->addWidget(_headline);
    _table = record_view::table(
        {QStringLiteral("Metric"), QStringLiteral("Before"), QStringLiteral("After"), QStringLiteral("Δ")}, _card);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    card->addWidget(_table);
    // The product site under the card, when the build has one.
    if (site::configured()) {
        auto* footer = new QLabel(site::host(), _card);
        footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        footer->setStyleSheet(QStringLiteral("color: #999; font-size: 11px;"));
        card->addWidget(footer);
    }
    lay->addWidget(_card, 1);  // the card takes the tab's height

    std::tie(_save_btn, _refresh_btn) =
        record_view::tool_row(lay, QStringLiteral("Save PNG"), QStringLiteral("Refresh"), this);
    connect(_save_btn, &QPushButton::clicked, this, &BenchmarkPanel::_save_png);
    connect(_refresh_btn, &QPushButton::clicked, this, &BenchmarkPanel::refresh);

    _empty_note = record_view::empty_note(QStringLiteral("Record at least 2 sessions to compare."), this);
    lay->addWidget(_empty_note);
    // Without a card the header, the pickers and the note stay at the top.
    lay->addStretch(0);
}

// Whatever the user had picked is dropped, even when the folder has not changed.
void BenchmarkPanel::refresh()
{
    // The sessions read last go back to the two newest at once; the look
    // at the folder refills the pickers when it changed.
    _pick_newest();
    _loader.load();
}

// With fewer than two records the card is hidden, the pickers and the save button are disabled and
// the note is shown. The entries are still replaced, so a single session is listed in the disabled
// pickers.
void BenchmarkPanel::_show_records(const SessionLoader::Records& records)
{
    const std::vector<SessionRecord>& all = *records;
    const bool enough = all.size() >= 2;
    _card->setVisible(enough);
    _save_btn->setEnabled(enough);
    _before->setEnabled(enough);
    _after->setEnabled(enough);
    _empty_note->setVisible(!enough);

    // Both pickers list the same entries, entry i for record i.
    {
        // Replacing the entries can move a picker's current index. Unblocked, that would run
        // _update on a passing pair, perhaps with one picker moved and the other not yet. The
        // inner scope lifts the block as soon as the entries are in.
        const QSignalBlocker block_before(_before);
        const QSignalBlocker block_after(_after);
        _entries->set_records(records);
    }
    _pick_newest();
}

// The entries are oldest first, so the newest are at the end: with 5 sessions before gets index 3
// and after index 4. With fewer than two there is no pair, and the pickers are left as they are.
void BenchmarkPanel::_pick_newest()
{
    if (_loader.records()->size() < 2)
        return;
    {
        const QSignalBlocker block_before(_before);
        const QSignalBlocker block_after(_after);
        _before->setCurrentIndex(_before->count() - 2);
        _after->setCurrentIndex(_after->count() - 1);
    }
    // The blocked pickers announced nothing, so the comparison is drawn here, once for both moves.
    _update();
}

void BenchmarkPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Returns early, leaving the card as it was, unless both pickers point at existing records. An
// index of -1 means nothing is picked and has to be caught before the cast to size_t, where it
// would become a huge number. The same session may be picked on both sides.
void BenchmarkPanel::_update()
{
    const std::vector<SessionRecord>& all = *_loader.records();
    if (all.size() < 2 || _before->currentIndex() < 0 || _after->currentIndex() < 0)
        return;
    const auto before = static_cast<size_t>(_before->currentIndex());
    const auto after = static_cast<size_t>(_after->currentIndex());
    if (before >= all.size() || after >= all.size())
        return;
    const benchmark::Comparison cmp = benchmark::compare(all[before], all[after]);
    _headline->setText(cmp.headline());

    // Dropping all rows also deletes their items, so the table is built afresh and can't keep rows
    // of an earlier comparison.
    _table->setRowCount(0);
    int row = 0;
    for (const benchmark::MetricRow& m : cmp.rows) {
        // Temperatures in the chosen unit; a figure a session has no data
        // for is a dash.
        const bool temp = m.unit == QStringLiteral("°C");
        const auto value = [temp](double v) {
            if (!reading::available(v))
                return QStringLiteral("—");
            return temp ? temp_unit::degrees(v) : numtext::fixed(v, 0);
        };
        _table->insertRow(row);
        _table->setItem(row, 0, cell(m.label, Qt::AlignLeft | Qt::AlignVCenter, GREY));
        _table->setItem(row, 1, cell(value(m.before), Qt::AlignCenter));
        _table->setItem(row, 2, cell(value(m.after), Qt::AlignCenter));
        // Three outcomes: true is green, false is red, and an empty value means neither direction
        // counts as better, which stays grey.
        const std::optional<bool> better = m.improved();
        if (!m.has_data() || m.delta() == 0.0) {
            _table->setItem(row, 3, cell(QStringLiteral(" - "), Qt::AlignCenter, GREY));
        } else {
            const QString sign = m.delta() > 0 ? QStringLiteral("+") : QStringLiteral("-");
            // A reading and a change convert differently: 10 °C as a reading is 50 °F, but as a
            // change it is 18 °F, hence difference() here and degrees() above. The sign is written
            // separately, so the size is passed without it: a delta of -5 becomes "-" and 5.
            const QString size = temp ? temp_unit::difference(std::fabs(m.delta())) : numtext::fixed(std::fabs(m.delta()), 0);
            _table->setItem(row, 3, cell(sign + size, Qt::AlignCenter, better ? (*better ? GREEN : RED) : GREY));
        }
        ++row;
    }
}

// An empty path means the dialog was cancelled, and nothing is written or reported. A name such as
// "run" becomes "run.png", while "run.PNG" is kept.
void BenchmarkPanel::_save_png()
{
    QString path = save_dialog::pick(this, QStringLiteral("Save comparison image"),
                                     QStringLiteral("zandrel_benchmark.png"), QStringLiteral("PNG images (*.png)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // The image is encoded in memory first, so a failed encoding never touches a file already at
    // that path. Only the card is grabbed, which keeps the pickers and buttons out of the picture.
    // Replacing the file is tried only after a successful encoding, and either failure gives the
    // same warning.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    const bool encoded = _card->grab().toImage().save(&buffer, "PNG");
    if (!encoded || !fileio::replace(path, png, {fileio::PRIVATE_MODE, {}}))
        save_dialog::warn(this, QStringLiteral("Save failed"), QStringLiteral("Could not write ") + path);
}
