#pragma once
// A drop-down list (a combo box) that says what it is under a style sheet:
// its closed box shows the entry ending in "…" where the box is narrower
// than the entry, rather than cut off mid-word, and draws a small arrow in
// the text colour where a style sheet's drop-down part draws none. The open
// list shows the entries as a list view does, on the list's own colours:
// the frame around them too, which Qt otherwise paints in the platform's
// light window colour whatever the style sheets say.
#include <QComboBox>

class ListBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // The text the closed box shows at its present width.
    QString shown_text() const;

    // The open list's frame, in the entries' background; empty before the
    // list first opened.
    QString popup_sheet() const;

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _shortened(const QStyleOptionComboBox& opt) const;
    void _draw_arrow(QPainter& painter, const QStyleOptionComboBox& opt) const;
};
