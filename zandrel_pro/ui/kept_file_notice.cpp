#include "zandrel_pro/ui/kept_file_notice.h"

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
    lay->addLayout(_rows, 1);
    _close = new QToolButton(this);
    _close->setText(QStringLiteral("✕"));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setCursor(Qt::PointingHandCursor);
    connect(_close, &QToolButton::clicked, this, &QWidget::hide);
    lay->addWidget(_close, 0, Qt::AlignTop);

    hide();
    for (const KeptFiles::Entry& e : KeptFiles::instance().entries())
        _add(e);
    connect(&KeptFiles::instance(), &KeptFiles::noted, this, &KeptFileNotice::_add);
    if (window)
        window->installEventFilter(this);
    _place();
}

QStringList KeptFileNotice::lines() const
{
    QStringList out;
    for (const QLabel* l : _labels)
        out << l->toolTip();
    return out;
}

void KeptFileNotice::_add(const KeptFiles::Entry& entry)
{
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(entry.line);
    // One line: a long path is shortened in its middle, never wrapped.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _rows->addWidget(label);
    _labels.append(label);
    label->show();
    show();
    _place();
    _elide();
}

void KeptFileNotice::_place()
{
    QWidget* window = parentWidget();
    if (!window)
        return;
    setGeometry(0, 0, std::max(0, window->width() - _right_inset), sizeHint().height());
    raise();
}

void KeptFileNotice::_elide()
{
    for (QLabel* l : _labels)
        l->setText(l->fontMetrics().elidedText(l->toolTip(), Qt::ElideMiddle, std::max(0, l->width())));
}

bool KeptFileNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        _place();
    return QFrame::eventFilter(watched, event);
}

void KeptFileNotice::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    _elide();
}
