#include "launcher/panel_labels.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

#include <algorithm>

namespace {

// `s` as it fits in `room` pixels: unchanged when it fits (Qt's elision may
// shorten a text that is exactly as wide as the room), else ending in "…".
QString fit(const QFontMetrics& fm, const QString& s, int room)
{
    return fm.horizontalAdvance(s) <= room ? s : fm.elidedText(s, Qt::ElideRight, room);
}

}  // namespace

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = contentsRect();
    const QString shown = fit(fontMetrics(), text(), r.width());
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

// ---------------------------------------------------------------------------

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SectionTitle::set_first_line_clearance(int px)
{
    if (px == _clearance)
        return;
    _clearance = std::max(0, px);
    updateGeometry();
    update();
}

QStringList SectionTitle::_texts(int width) const
{
    const QFontMetrics fm = fontMetrics();
    const QString all = text().trimmed();
    const int first = std::max(0, width - _clearance);
    if (fm.horizontalAdvance(all) <= first)
        return {all};
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QRegularExpressionMatch m = space.match(all);
    if (!m.hasMatch())
        return {fit(fm, all, first)};
    return {fit(fm, all.left(m.capturedStart()), first), fit(fm, all.mid(m.capturedEnd()), width)};
}

int SectionTitle::_block_height(int count) const
{
    const QFontMetrics fm = fontMetrics();
    return fm.height() + (count - 1) * fm.lineSpacing();
}

QList<SectionTitle::Line> SectionTitle::lines() const
{
    const QRect r = contentsRect();
    const QStringList texts = _texts(r.width());
    const QFontMetrics fm = fontMetrics();
    // One line sits in the middle of the header row, two fill it from the top.
    int y = r.top() + std::max(0, (r.height() - _block_height(int(texts.size()))) / 2);
    QList<Line> out;
    for (int i = 0; i < texts.size(); ++i) {
        const int w = i == 0 ? std::max(0, r.width() - _clearance) : r.width();
        out.append({texts[i], QRect(r.left(), y, w, fm.height())});
        y += fm.lineSpacing();
    }
    return out;
}

QSize SectionTitle::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(text().trimmed()) + _clearance + m.left() + m.right(),
            _block_height(1) + m.top() + m.bottom()};
}

QSize SectionTitle::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {0, _block_height(1) + m.top() + m.bottom()};
}

int SectionTitle::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return _block_height(int(_texts(width - m.left() - m.right()).size())) + m.top() + m.bottom();
}

void SectionTitle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int align = int(Qt::AlignLeft | Qt::AlignVCenter);
    for (const Line& line : lines())
        style()->drawItemText(&p, line.rect, align, palette(), isEnabled(), line.text, foregroundRole());
}
