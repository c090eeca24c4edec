/*
 * Lays a strip of one-line messages over a window, outside the window's own layout. Kept files
 * only add lines, while failed writes are matched against the current list by _sync_failures,
 * which adds, rewrites and removes them. A label's tool tip holds its full line and its text is a
 * shortened copy, so a change of lines or width ends in _elide. _place sets the geometry and
 * stacking, and an event filter on the window calls it again when the window changes.
 */
#include "zandrel_pro/ui/kept_file_notice.h"

#include "zandrel/settings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const NOTICE_STYLE =
    "QFrame#keptFileNotice { background: #2a1520; border-bottom: 1px solid #ff4060; }"
    " QLabel { color: #ffaaaa; font-size: 13px; background: transparent; }"
    " QToolButton { color: #ffaaaa; background: transparent; border: none; font-size: 15px; padding: 0px 6px; }"
    " QToolButton:hover { color: #ffffff; }"
    " QFrame#keptFileNotice { border-bottom-right-radius: 6px; border-right: 1px solid #ff4060; }";

}  // namespace

KeptFileNotice::KeptFileNotice(QWidget* window, int right_inset) : QFrame(window), _right_inset(right_inset)
{
    setObjectName(QStringLiteral("keptFileNotice"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(NOTICE_STYLE));

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(14, 6, 8, 6);
    lay->setSpacing(8);
    _rows = new QVBoxLayout();
    _rows->setSpacing(2);
    // The stretch gives the lines the width that the close button leaves.
    lay->addLayout(_rows, 1);
    _close = new QToolButton(this);
    _close->setText(QStringLiteral("✕"));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setCursor(Qt::PointingHandCursor);
    // Closing only hides the strip; the labels stay, so the next kept file or failure shows it
    // again with the earlier lines.
    connect(_close, &QToolButton::clicked, this, &QWidget::hide);
    lay->addWidget(_close, 0, Qt::AlignTop);

    // Hidden explicitly, or the strip would appear empty together with the window. The calls below
    // show it once there is a line.
    hide();
    // Entries noted before now are taken from the list, later ones come by the signal connected
    // after this loop.
    for (const KeptFiles::Entry& e : KeptFiles::instance().entries())
        _add(e);
    connect(&KeptFiles::instance(), &KeptFiles::noted, this, &KeptFileNotice::_add);
    _sync_failures();
    connect(&KeptFiles::instance(), &KeptFiles::failures_changed, this, &KeptFileNotice::_sync_failures);
    if (window)
        window->installEventFilter(this);
    _place();
}

QStringList KeptFileNotice::lines() const
{
    QStringList out;
    for (const QLabel* l : _labels)
        out << l->toolTip();
    // Goes by the order of the failure list, not that of the map, which is sorted by key.
    for (const KeptFiles::Failure& f : KeptFiles::instance().failures())
        if (const auto it = _failure_labels.find(f.what); it != _failure_labels.end())
            out << it->second->toolTip();
    return out;
}

// The label starts without text: callers must run _elide afterwards to fill it from the tool tip.
QLabel* KeptFileNotice::_new_label(const QString& line)
{
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(line);
    // One line: a long path is shortened in its middle, never wrapped.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _rows->addWidget(label);
    // A hidden label does not count in the layout's size hint, which _place reads for the height.
    label->show();
    return label;
}

void KeptFileNotice::_add(const KeptFiles::Entry& entry)
{
    _labels.append(_new_label(entry.line));
    show();
    _place();
    _elide();
}

// Two passes: drop the labels whose failure has ended, then add or rewrite the rest. With labels
// for a and b and failures b (new wording) and c, a is deleted, b gets its new line, c gets a
// label, and the strip is shown.
void KeptFileNotice::_sync_failures()
{
    const QVector<KeptFiles::Failure>& failures = KeptFiles::instance().failures();
    bool news = false;
    for (auto it = _failure_labels.begin(); it != _failure_labels.end();) {
        const bool lasts = std::any_of(failures.begin(), failures.end(),
                                       [&](const KeptFiles::Failure& f) { return f.what == it->first; });
        if (lasts) {
            ++it;
            continue;
        }
        // Deleting the label also takes it out of the layout; erase gives the next iterator, so
        // the loop does not step.
        delete it->second;
        it = _failure_labels.erase(it);
    }
    for (const KeptFiles::Failure& f : failures) {
        // A new key yields a null pointer in the map, which the test below fills through this
        // reference.
        QLabel*& label = _failure_labels[f.what];
        if (!label) {
            label = _new_label(f.line());
            news = true;
        } else if (label->toolTip() != f.line()) {
            label->setToolTip(f.line());
            news = true;
        }
    }
    // A failure that merely ended is no news: a closed strip stays closed, and an open one hides
    // once no line of either kind is left.
    if (news)
        show();
    else if (_labels.isEmpty() && _failure_labels.empty())
        hide();
    _place();
    _elide();
}

void KeptFileNotice::_place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    // A window 1200 wide with an inset of 150 gives 1050; one narrower than the inset gives 0, not
    // a negative width.
    setGeometry(0, 0, std::max(0, window->width() - _right_inset), sizeHint().height());
    // Over the dashboard, but under the settings panel: its tab buttons at
    // its top edge stay in sight and take their clicks.
    raise();
    for (QWidget* panel : window->findChildren<SettingsSidebar*>(Qt::FindDirectChildrenOnly))
        stackUnder(panel);
}

void KeptFileNotice::_elide()
{
    // Cuts from the full line in the tool tip, not from the shown text, so a widened window brings
    // back what was cut.
    const auto elide = [](QLabel* l) {
        l->setText(l->fontMetrics().elidedText(l->toolTip(), Qt::ElideMiddle, std::max(0, l->width())));
    };
    for (QLabel* l : _labels)
        elide(l);
    for (const auto& [what, l] : _failure_labels)
        elide(l);
}

bool KeptFileNotice::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed; the window still handles it itself.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        _place();
    return QFrame::eventFilter(watched, event);
}

void KeptFileNotice::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The labels have their new widths by now, so the lines are cut to fit them.
    _elide();
}
