#pragma once
// Labels of the dashboard's panels that never widen their grid column: the
// columns keep their stretch shares whatever the texts say (a long CPU name,
// a title with the RAM size, a fast network rate), and a text that does not
// fit shows that it was shortened.
#include <QLabel>
#include <QList>
#include <QRect>
#include <QString>

// One line of plain text that ends in "…" when the label is too narrow;
// text() keeps the whole text.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A panel's section title. It takes one line when the whole text fits;
// otherwise it breaks at its first space, and the rest goes on a second line
// ("RAM" over "64 GB"). The first line may keep a clearance free at its
// right end, for buttons that lie over the panel's top right corner; the
// second line lies lower and has the whole width. A line that still does
// not fit ends in "…".
class SectionTitle : public QLabel {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& text, QWidget* parent = nullptr);

    // Pixels kept free at the right end of the first line.
    void set_first_line_clearance(int px);
    int first_line_clearance() const { return _clearance; }

    struct Line {
        QString text;  // as drawn, elided where needed
        QRect rect;    // in the label's coordinates
    };
    // The lines as they are drawn at the label's current size.
    QList<Line> lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The texts of the lines for a label `width` wide, elided.
    QStringList _texts(int width) const;
    int _block_height(int count) const;

    int _clearance = 0;
};
