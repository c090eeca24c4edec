#include "zandrel/list_box.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPolygonF>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

QString ListBox::shown_text() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    return _shortened(opt);
}

QString ListBox::_shortened(const QStyleOptionComboBox& opt) const
{
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn a pixel in from each side of the field.
    return fontMetrics().elidedText(opt.currentText, Qt::ElideRight, std::max(0, field.width() - 2));
}

void ListBox::_draw_arrow(QPainter& painter, const QStyleOptionComboBox& opt) const
{
    // Only where a style sheet styles the box: a plain style draws its own.
    if (!style()->inherits("QStyleSheetStyle"))
        return;
    const QRectF part = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
    if (part.width() < 8 || part.height() < 6)
        return;
    const QPointF c = part.center();
    const QPolygonF arrow{{c.x() - 4.0, c.y() - 2.0}, {c.x() + 4.0, c.y() - 2.0}, {c.x(), c.y() + 2.5}};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Text));  // the disabled colour when disabled
    painter.drawPolygon(arrow);
    painter.restore();
}

void ListBox::paintEvent(QPaintEvent*)
{
    // QComboBox's own painting, with the entry shortened to its field and
    // the arrow drawn.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    _draw_arrow(painter, opt);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        opt.palette.setBrush(QPalette::ButtonText, opt.palette.placeholderText());
        opt.currentText = placeholderText();
    }
    if (!isEditable())
        opt.currentText = _shortened(opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

QString ListBox::popup_sheet() const
{
    const QWidget* frame = view() ? view()->parentWidget() : nullptr;
    return frame && frame != this ? frame->styleSheet() : QString();
}

void ListBox::showPopup()
{
    QComboBox::showPopup();
    // The frame around the entries (a window of its own) takes the colour
    // the style sheets gave the entries, as they are now (a theme may have
    // changed them since the last opening).
    QAbstractItemView* entries = view();
    QWidget* frame = entries ? entries->parentWidget() : nullptr;
    if (!frame || frame == this)
        return;
    const QString sheet = QStringLiteral("QComboBoxPrivateContainer { background: %1; border: none; }")
                              .arg(entries->palette().color(QPalette::Base).name());
    if (frame->styleSheet() != sheet)
        frame->setStyleSheet(sheet);
}
