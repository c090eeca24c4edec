#pragma once
// Labels of the dashboard's panels that never widen their grid column: the
// columns keep their stretch shares whatever the texts say (a long CPU name,
// a title with the RAM size, a fast network rate), and a text that does not
// fit shows that it was shortened.
#include <QLabel>
#include <QList>
#include <QRect>
#include <QString>

// Plain text that ends in "…" when the label is too small; text() keeps the
// whole text. With word wrap on, it takes as many lines as its height holds
// and shortens the last; it asks for the height of all its lines but needs
// only one. For names (hardware, interfaces), which may shorten.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The lines as drawn in a rectangle of this size.
    QStringList shown_lines(QSize size) const;

    // It can be as narrow as "…" and as low as one line.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wordWrap(); }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text broken into lines at this width (words wider than it stay
    // whole on a line of their own).
    QStringList _wrapped(int width) const;
};

// A line that shows a value with its unit ("5651 / 5881 MHz", "↓ IN  0.0
// MB/s"): never shortened. It asks for the width of its widest expected
// text (a sample such as "8888 / 8888 MHz"), or of its text when that is
// wider, so the panel that holds it is never given less.
//
// It is a field of fixed width for its numbers: a new value that fits the
// sample, as the old one did, leaves its size as it was, and set_value
// repaints the line without laying the dashboard out again (setText would
// have every layout up to the window's work out its sizes anew, once a
// second for each value).
class ValueLabel : public QLabel {
    Q_OBJECT
public:
    ValueLabel(const QString& widest_sample, QWidget* parent = nullptr);

    // Shows `text` (plain text); the layout hears of it only when the line
    // needs another size.
    void set_value(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

private:
    // Whether `text` takes the room of one line of the sample or less.
    bool _within_sample(const QString& text) const;

    QString _sample;
    mutable QFont _sample_font;
    mutable int _sample_width = -1;  // in _sample_font
};

// A row of rich text whose bold runs (values with their units, such as
// "32GB DDR5-6000" and "45°C") are always shown whole, and whose plain runs
// (names, such as a maker and part number) are shortened with "…" where the
// row is too narrow. One line while that fits; else the first run on a line
// of its own and the rest on a second. It asks for the width of its widest
// line at its shortest.
class CompactRow : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The row as drawn at `width`: its lines (joined by "\n"), plain runs
    // shortened to fit.
    QString shown_text(int width) const;
    // Shows `html` (rich text); the layout hears of it only when the row
    // needs another size (a module's temperature whose new digits take the
    // same room repaints the row and lays nothing out).
    void set_row(const QString& html);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Hints {
        QSize size, minimum;
        int height = 0;  // at the width asked for
        bool operator==(const Hints&) const = default;
    };
    // The hints for `html`; the height at `width` only `with_height`.
    Hints _hints(const QString& html, int width, bool with_height) const;
};

// A line (plain or rich text) that keeps its font size where it fits and
// takes a smaller one where its width is short, down to SMALLEST_PX; it asks
// for the width of its text at that size. For the band's clock line, which
// must stay whole on a narrow panel.
class FittingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    static constexpr int SMALLEST_PX = 11;

    // The font the text is drawn in at `width`.
    QFont fitted_font(int width) const;
    // The text's width in `font`.
    int text_width(const QFont& font) const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A panel's section title. It takes one line when the whole text fits;
// otherwise it breaks at its first space, and the rest goes on a second line
// ("RAM" over "64 GB"). The first line may keep a clearance free at its
// right end, for buttons that lie over the panel's top right corner; the
// second line lies lower and has the whole width. It asks for the width its
// longest unbroken line needs without a clearance (minimum_width tells the
// width with one); given less, a line ends in "…".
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
    // The width its longest unbroken line needs with this clearance.
    int minimum_width(int clearance) const;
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
