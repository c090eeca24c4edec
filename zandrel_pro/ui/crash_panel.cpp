/*
 * Lists the stored crash dumps as cards, with a banner above them for a crash of the previous run.
 * The list has no state of its own: refresh throws the cards away and builds them again from what
 * the black box loads, on each show, after a deletion and when the previous crash is set. A card
 * only asks for its deletion by signal; the panel does the deleting, clears the banner if it spoke
 * of that dump, and refreshes. The list layout ends in a stretch that must stay its last item,
 * since both emptying and filling count on it.
 */
#include "zandrel_pro/ui/crash_panel.h"

#include "zandrel/card_box.h"
#include "zandrel/numtext.h"
#include "zandrel/unsaved_note.h"
#include "zandrel_pro/ui/record_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The rule goes by object name, so it works only while the constructor sets the same name; it
// keeps the background off the child widgets.
const char* const PANEL_STYLE = "QWidget#CrashPanel { background: #110e24; } QLabel { background: transparent; }";
const char* const BANNER_STYLE =
    "background: #2a1520; border: 1px solid #ff4060; border-radius: 6px; padding: 10px 14px; color: #ffaaaa;"
    " font-size: 13px;";
// A frame rule: it reaches the card's labels too (frames as well).
const char* const CARD_STYLE = "QFrame { background: #1a1630; border: 1px solid #2a2445; border-radius: 6px; }";
const char* const DELETE_STYLE =
    "QPushButton { background: #2a1520; border: 1px solid #553030; border-radius: 4px; color: #cc4444;"
    " font-size: 11px; padding: 4px 8px; }"
    "QPushButton:hover { background: #3a2020; color: #ff6060; }";

}  // namespace

// Builds the row for one dump: the time of the crash, the two peaks and the sample count on the
// left, the Delete button on the right.
CrashCard::CrashCard(const CrashDump& dump, QWidget* parent) : QFrame(parent), _dump(dump)
{
    setStyleSheet(QString::fromLatin1(CARD_STYLE));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 10, 12, 10);

    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* when = new QLabel(record_view::local_time(dump.crashed_at, "%Y-%m-%d  %H:%M:%S"), this);
    when->setStyleSheet(QStringLiteral("color: white; font-size: 13px; font-weight: bold;"));
    text->addWidget(when);
    auto* detail = new QLabel(this);
    detail->setTextFormat(Qt::RichText);
    detail->setStyleSheet(QStringLiteral("color: #888; font-size: 12px;"));
    detail->setText(QStringLiteral("GPU peak  <span style='color:#ff7020'>%1</span>    CPU peak  "
                                   "<span style='color:#ff4060'>%2</span>    %3 samples")
                        .arg(record_view::degrees(dump.gpu_peak()), record_view::degrees(dump.cpu_peak()),
                             numtext::integer(static_cast<long long>(dump.samples.size()))));
    text->addWidget(detail);
    lay->addLayout(text, 1);

    auto* del = new QPushButton(QStringLiteral("Delete"), this);
    del->setFixedWidth(64);
    del->setStyleSheet(QString::fromLatin1(DELETE_STYLE));
    // The card neither deletes the dump nor removes itself; it passes the dump on and leaves both
    // to the panel.
    connect(del, &QPushButton::clicked, this, [this] { emit delete_requested(_dump); });
    lay->addWidget(del);
}

// Builds the frame of the panel without reading any dumps; the list stays empty until the first
// refresh.
CrashPanel::CrashPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CrashPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(PANEL_STYLE));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Crash Black Box"), this);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: bold;"));
    lay->addWidget(title);

    auto* subtitle = new QLabel(
        QStringLiteral("Last 60 seconds of sensor readings before each crash, auto-captured on unexpected shutdown."),
        this);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: #9a94c8; font-size: 12px;"));
    lay->addWidget(subtitle);

    auto* kept = new QLabel(QStringLiteral("The newest %1 dumps are kept; older ones are removed at start-up.")
                                .arg(crash_box::MAX_DUMPS),
                            this);
    kept->setObjectName(QStringLiteral("crashKeptNote"));
    kept->setWordWrap(true);
    kept->setStyleSheet(QStringLiteral("color: #9a94c8; font-size: 12px;"));
    lay->addWidget(kept);

    // While the black box cannot write its record of this run.
    auto* unsaved = new UnsavedNote({QString::fromLatin1(unsaved::CRASH_RECORD)}, this, [](const KeptFiles::Failure& f) {
        return UnsavedNote::not_saved(f, QStringLiteral("A crash now would not be recorded."));
    });
    unsaved->setObjectName(QStringLiteral("crashUnsaved"));
    lay->addWidget(unsaved);

    _banner = new QLabel(this);
    _banner->setTextFormat(Qt::PlainText);
    _banner->setWordWrap(true);
    _banner->setStyleSheet(QString::fromLatin1(BANNER_STYLE));
    // Stays hidden until set_previous_crash is given a dump.
    _banner->hide();
    lay->addWidget(_banner);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(cards::scroll_style());
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("crashList"));
    content->setStyleSheet(QStringLiteral("QWidget#crashList { background: transparent; }"));
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(8);
    // Takes up the free height below the cards, so that a few of them stay at the top and keep
    // their size.
    _list->addStretch();
    scroll->setWidget(content);
    lay->addWidget(scroll, 1);
}

// An empty value hides the banner and leaves its old text unseen. The dump is remembered so that
// _delete can tell when the one on the banner goes. The list is rebuilt in either case.
void CrashPanel::set_previous_crash(const std::optional<CrashDump>& dump)
{
    _previous = dump;
    if (_previous)
        _banner->setText(QStringLiteral("Crash detected from previous run: GPU peaked at %1, CPU peaked at %2 "
                                        "(%3 samples captured).")
                             .arg(record_view::degrees(_previous->gpu_peak()),
                                  record_view::degrees(_previous->cpu_peak()),
                                  numtext::integer(static_cast<long long>(_previous->samples.size()))));
    _banner->setVisible(_previous.has_value());
    refresh();
}

void CrashPanel::refresh()
{
    // The cards go later: refresh runs from a card's own Delete click.
    while (_list->count() > 1) {
        QLayoutItem* item = _list->takeAt(0);
        if (QWidget* w = item->widget()) {
            // Hidden at once, because deleteLater leaves the widget alive until control returns to
            // the event loop, and it would show among the new cards. Deleting the layout item
            // afterwards does not delete the widget.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* content = _list->parentWidget();
    const std::vector<CrashDump> dumps = CrashBlackBox::instance().load_all_dumps();
    if (dumps.empty()) {
        auto* note = new QLabel(QStringLiteral("No crash dumps yet."), content);
        note->setAlignment(Qt::AlignCenter);
        note->setStyleSheet(QStringLiteral("color: #999; font-size: 13px;"));
        note->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The note sits where a card would, so the next refresh clears it in the same way.
        _list->insertWidget(0, note);
        return;
    }
    for (const CrashDump& d : dumps) {
        auto* card = new CrashCard(d, content);
        connect(card, &CrashCard::delete_requested, this, &CrashPanel::_delete);
        // Inserts just above the stretch, which keeps the order the dumps were loaded in: the
        // first card goes to index 0, the third to index 2.
        _list->insertWidget(_list->count() - 1, card);
    }
}

// Dumps added or removed while the panel was hidden appear as soon as it is shown.
void CrashPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Called from inside a card's click, with that card's own dump. The refresh comes last, after the
// final use of the dump.
void CrashPanel::_delete(const CrashDump& dump)
{
    CrashBlackBox::instance().delete_dump(dump);
    // Dumps are matched by their file path. Deleting any other dump leaves the banner up.
    if (_previous && _previous->path == dump.path) {
        _previous.reset();
        _banner->hide();
    }
    refresh();
}
