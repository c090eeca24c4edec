/*
 * Measures and draws labels that fit their text to the room they get. ElidingLabel, CompactRow and
 * SectionTitle use the same line breaking for heightForWidth and for painting, so the height asked
 * for matches the lines drawn. CompactRow cuts its HTML into runs and shortens the plain ones;
 * FittingLabel takes a smaller font instead. CompactRow and ValueLabel compare the room of the old
 * and new text before a change, and leave the layout alone when it stays the same.
 */
#include "launcher/panel_labels.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QRegularExpression>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// `s` as it fits in `room` pixels: unchanged when it fits (Qt's elision may
// shorten a text that is exactly as wide as the room), else ending in "…".
QString fit(const QFontMetrics& fm, const QString& s, int room)
{
    return fm.horizontalAdvance(s) <= room ? s : fm.elidedText(s, Qt::ElideRight, room);
}

// The text before its first run of white space and the text after it (empty
// when there is none).
std::pair<QString, QString> first_word_and_rest(const QString& all)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QRegularExpressionMatch m = space.match(all);
    if (!m.hasMatch())
        return {all, QString()};
    return {all.left(m.capturedStart()), all.mid(m.capturedEnd())};
}

// One run of a rich-text line: its text, its format, and whether it is bold.
struct Run {
    QString text;
    QTextCharFormat format;
    bool bold = false;
};

// A QTextDocument parses the HTML, and its fragments (stretches of one format) become the runs in
// reading order. Paragraph ends are not kept, so several blocks form one row, and an empty text
// gives no runs. For example "<b>32GB</b> Maker" gives the bold run "32GB" and the plain run "
// Maker", with its leading space.
QList<Run> runs_of(const QString& html, const QFont& font)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setHtml(html);
    QList<Run> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.isValid())
                out.append({f.text(), f.charFormat(), f.charFormat().fontWeight() >= QFont::DemiBold});
        }
    }
    return out;
}

// Widths are measured in the label's own font with only the weight changed, so a row's HTML should
// keep to weight and colour.
QFont run_font(const QFont& base, const Run& r)
{
    QFont f = base;
    f.setWeight(r.bold ? QFont::Bold : QFont::Normal);
    return f;
}

int run_width(const QFont& base, const Run& r)
{
    return QFontMetrics(run_font(base, r)).horizontalAdvance(r.text);
}

// Runs fitted into `width`: plain ones shortened, last first, until the
// line fits (or no plain text is left to shorten).
QList<Run> fitted(QList<Run> runs, const QFont& font, int width)
{
    int total = 0;
    for (const Run& r : std::as_const(runs))
        total += run_width(font, r);
    for (int i = int(runs.size()) - 1; i >= 0 && total > width; --i) {
        Run& r = runs[i];
        if (r.bold || r.text.trimmed().isEmpty())
            continue;
        const int before = run_width(font, r);
        // The run's own width less the overflow. With runs of 80 (bold), 100 and 60 in a width of
        // 200, the overflow is 40 and the last run gets 60 − 40 = 20. When the overflow is larger
        // than the run, the room is 0 and the plain run before it gives way next.
        const int room = std::max(0, before - (total - width));
        r.text = QFontMetrics(run_font(font, r)).elidedText(r.text, Qt::ElideRight, room);
        // The new width is measured, not assumed to equal the room: elision cuts at whole
        // characters and can leave less.
        total += run_width(font, r) - before;
    }
    return runs;
}

// The width the runs need on one line with every plain run down to "…".
int least_width(const QList<Run>& runs, const QFont& font)
{
    const int ellipsis = QFontMetrics(font).horizontalAdvance(QStringLiteral("…"));
    int w = 0;
    // A plain run narrower than "…" counts at its own width, since shortening it would gain
    // nothing.
    for (const Run& r : runs)
        w += r.bold || r.text.trimmed().isEmpty() ? run_width(font, r) : std::min(ellipsis, run_width(font, r));
    return w;
}

// The row's lines at `width`: one line while its runs fit it, else the first
// run on a line of its own and the rest fitted below.
QList<QList<Run>> row_lines(const QString& html, const QFont& font, int width)
{
    const QList<Run> runs = runs_of(html, font);
    // The test uses the shortest form, so names are shortened before a second line is taken. With
    // runs of 80 (bold), 100 (plain) and 40 (bold) and an ellipsis of 10, the least width is 130:
    // at 150 the row stays on one line with the plain run cut to 30, at 120 it breaks. A single
    // run has nothing to break off and stays on one line.
    if (runs.size() < 2 || least_width(runs, font) <= width)
        return {fitted(runs, font, width)};
    QList<Run> rest = runs.mid(1);
    // The space that parted the first two runs would indent the second line.
    if (!rest.isEmpty() && rest.first().text.startsWith(QLatin1Char(' ')))
        rest.first().text.remove(0, 1);
    return {fitted({runs.first()}, font, width), fitted(rest, font, width)};
}

// Sets a label's text that leaves its size hints as they were. setText asks
// the layouts to work the dashboard out again (updateGeometry), which is a
// no-op for a hidden widget: marked hidden while its text changes, the label
// stays on screen, in its place and size, and repaints its contents.
void set_text_in_place(QLabel* label, const QString& text)
{
    // Callers must first make sure that the label is not hidden and that its size stays the same:
    // the flag is cleared at the end whatever it was before, and the layouts never hear of the
    // change.
    label->setAttribute(Qt::WA_WState_Hidden, true);
    label->setText(text);
    label->setAttribute(Qt::WA_WState_Hidden, false);
}

// Draws `doc` in the label's text colour, centred vertically in `r`.
void draw_centred(QLabel* label, const QTextDocument& doc, const QRect& r)
{
    QPainter p(label);
    // A document taller than the rectangle starts at its top edge, so that the overflow goes below
    // and the first line stays in view.
    p.translate(r.left(), r.top() + std::max(0, (r.height() - int(doc.size().height())) / 2));
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = label->palette();
    // The document layout draws text without a colour of its own in the Text role, while a label's
    // colour belongs to its foreground role. Runs with their own colour keep it.
    ctx.palette.setColor(QPalette::Text, label->palette().color(label->foregroundRole()));
    doc.documentLayout()->draw(&p, ctx);
}

}  // namespace

QString CompactRow::shown_text(int width) const
{
    QStringList lines;
    for (const QList<Run>& line : row_lines(text(), font(), width)) {
        QString t;
        for (const Run& r : line)
            t += r.text;
        lines << t;
    }
    return lines.join(QLatin1Char('\n'));
}

// Works the hints out from any HTML, not just the current text, so that set_row can compare old
// and new. The width is the label's outer width and matters to the height alone; without
// `with_height` the height stays 0.
CompactRow::Hints CompactRow::_hints(const QString& html, int width, bool with_height) const
{
    const QList<Run> runs = runs_of(html, font());
    const QMargins m = contentsMargins();
    const int one_line = fontMetrics().height() + m.top() + m.bottom();
    Hints h;
    // The least width is that of the two-line form: the wider of the first run, whole, and the
    // rest at its shortest. With runs of 80, 100 (plain) and 40 (bold) and an ellipsis of 10 it is
    // max(80, 10 + 40) = 80, while the preferred width is the sum, 220.
    int least = 0, whole = 0;
    if (!runs.isEmpty())
        least = std::max(run_width(font(), runs.first()), least_width(runs.mid(1), font()));
    for (const Run& r : runs)
        whole += run_width(font(), r);
    h.minimum = {least + m.left() + m.right(), one_line};
    h.size = {whole + m.left() + m.right(), one_line};
    if (with_height) {
        const int lines = int(row_lines(html, font(), width - m.left() - m.right()).size());
        // The first line needs the font's height, each further one a line spacing: with 16 and 18
        // and no margins, two lines take 34.
        h.height = one_line + (lines - 1) * fontMetrics().lineSpacing();
    }
    return h;
}

void CompactRow::set_row(const QString& html)
{
    if (html == text())
        return;
    // The in-place change is kept for a label that is not hidden, is already set to rich text, and
    // has equal hints for both texts at its current width. In the other cases setText must run, so
    // that the layouts learn of the new size.
    if (isHidden() || textFormat() != Qt::RichText || !(_hints(text(), width(), true) == _hints(html, width(), true))) {
        setText(html);
        return;
    }
    set_text_in_place(this, html);  // a temperature's new digits in the same room
}

QSize CompactRow::minimumSizeHint() const
{
    return _hints(text(), 0, false).minimum;
}

QSize CompactRow::sizeHint() const
{
    return _hints(text(), 0, false).size;
}

int CompactRow::heightForWidth(int width) const
{
    return _hints(text(), width, true).height;
}

void CompactRow::paintEvent(QPaintEvent*)
{
    const QRect r = contentsRect();
    QTextDocument doc;
    doc.setDefaultFont(font());
    // The runs were fitted to the full contents width; the document's default margin would push
    // them inwards and past the right edge.
    doc.setDocumentMargin(0);
    QTextCursor cursor(&doc);
    bool first = true;
    for (const QList<Run>& line : row_lines(text(), font(), r.width())) {
        // A new document already holds one empty block, so a block is inserted only between lines.
        if (!first)
            cursor.insertBlock();
        first = false;
        for (const Run& run : line)
            cursor.insertText(run.text, run.format);
    }
    draw_centred(this, doc, r);
}

QSize ElidingLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
}

// Fills each line with words while they fit. At a width of 100, words of 60, 50 and 30 with a
// space of 5 give two lines: 60 + 5 + 50 is too wide, 50 + 5 + 30 = 85 fits. Several spaces in a
// row become one; without word wrap the text is returned untouched.
QStringList ElidingLabel::_wrapped(int width) const
{
    if (!wordWrap())
        return {text()};
    const QFontMetrics fm = fontMetrics();
    QStringList lines;
    QString line;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || fm.horizontalAdvance(longer) <= width) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
    }
    // An empty text still gives one empty line, so the height never falls below one line.
    if (!line.isEmpty() || lines.isEmpty())
        lines << line;
    return lines;
}

int ElidingLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QFontMetrics fm = fontMetrics();
    const auto n = _wrapped(width - m.left() - m.right()).size();
    return fm.height() + int(n - 1) * fm.lineSpacing() + m.top() + m.bottom();
}

QStringList ElidingLabel::shown_lines(QSize size) const
{
    const QFontMetrics fm = fontMetrics();
    QStringList lines = _wrapped(size.width());
    // The number of lines the height holds: with a font height of 16, a spacing of 18 and 50
    // pixels, 1 + 34 / 18 = 2. It is at least 1 even in a lower label, and the inner max keeps a
    // spacing of 0 from dividing.
    const int room = std::max(1, 1 + (size.height() - fm.height()) / std::max(1, fm.lineSpacing()));
    if (lines.size() > room) {
        const QString rest = lines.mid(room - 1).join(QLatin1Char(' '));
        lines = lines.mid(0, room - 1);
        lines << rest;
    }
    for (QString& l : lines)
        l = fit(fm, l, size.width());
    return lines;
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = contentsRect();
    const QFontMetrics fm = fontMetrics();
    const QStringList lines = shown_lines(r.size());
    const int block = fm.height() + int(lines.size() - 1) * fm.lineSpacing();
    int y = r.top();
    // drawItemText gets a rectangle only one line high, so centring the lines as a block has to
    // happen here.
    if (alignment() & Qt::AlignVCenter)
        y += std::max(0, (r.height() - block) / 2);
    for (const QString& line : lines) {
        style()->drawItemText(&p, QRect(r.left(), y, r.width(), fm.height()), int(alignment()), palette(), isEnabled(),
                              line, foregroundRole());
        y += fm.lineSpacing();
    }
}

// ---------------------------------------------------------------------------

int FittingLabel::text_width(const QFont& f) const
{
    // The same plain or rich test decides in paintEvent how the text is drawn. Change both
    // together, or the font is fitted to another form of the text than the one shown.
    if (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text())))
        return QFontMetrics(f).horizontalAdvance(text());
    QTextDocument doc;
    doc.setDefaultFont(f);
    doc.setDocumentMargin(0);
    doc.setHtml(text());
    // Rounded up, so that a part of a pixel counts as needed room.
    return int(std::ceil(doc.idealWidth()));
}

QFont FittingLabel::fitted_font(int width) const
{
    QFont f = font();
    // A font set in points reports a pixel size of −1; QFontInfo then gives the size in use.
    int px = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    f.setPixelSize(px);
    // Each step measures again, as text widths do not shrink evenly with the font size. A font
    // already at or below SMALLEST_PX keeps its size, and at that limit the text may still be
    // wider than `width`.
    while (px > SMALLEST_PX && text_width(f) > width)
        f.setPixelSize(--px);
    return f;
}

QSize FittingLabel::minimumSizeHint() const
{
    QFont f = font();
    f.setPixelSize(SMALLEST_PX);
    const QMargins m = contentsMargins();
    // The smaller of the two widths, because a label font below SMALLEST_PX is narrower than the
    // text at that size. The height is that of the full font, so the row does not get lower when
    // its text shrinks.
    return {std::min(text_width(f), text_width(font())) + m.left() + m.right(),
            QFontMetrics(font()).height() + m.top() + m.bottom()};
}

QSize FittingLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {text_width(font()) + m.left() + m.right(), QFontMetrics(font()).height() + m.top() + m.bottom()};
}

void FittingLabel::paintEvent(QPaintEvent*)
{
    const QRect r = contentsRect();
    const QFont f = fitted_font(r.width());
    QTextDocument doc;
    doc.setDefaultFont(f);
    doc.setDocumentMargin(0);
    if (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text())))
        doc.setPlainText(text());
    else
        doc.setHtml(text());
    draw_centred(this, doc, r);
}

// ---------------------------------------------------------------------------

ValueLabel::ValueLabel(const QString& widest_sample, QWidget* parent) : QLabel(parent), _sample(widest_sample)
{
    // Plain text is also a condition of set_value's in-place path, which measures the characters
    // as they stand.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

bool ValueLabel::_within_sample(const QString& text) const
{
    if (text.isEmpty() || text.contains(QLatin1Char('\n')))
        return false;  // another height than one line of text
    const QFontMetrics fm = fontMetrics();
    // The sample's width is kept together with the font it was measured in: a new value costs no
    // second measurement of the sample, and a font change is noticed here. −1 means not measured
    // yet.
    if (_sample_width < 0 || _sample_font != font()) {
        _sample_font = font();
        _sample_width = fm.horizontalAdvance(_sample);
    }
    return fm.horizontalAdvance(text) <= _sample_width;
}

void ValueLabel::set_value(const QString& text)
{
    if (text == this->text())
        return;
    // Both texts one line within the sample's width: the size hints (the
    // sample's width, one line's height) stay the same.
    const bool same_size = textFormat() == Qt::PlainText && !isHidden() && _within_sample(this->text())
        && _within_sample(text);
    if (same_size)
        set_text_in_place(this, text);
    else
        setText(text);
}

QSize ValueLabel::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const QMargins m = contentsMargins();
    // The current text counts too, so a value wider than the sample widens the line. set_value
    // uses setText both for that value and for the next one, so the layout hears of the growth and
    // of the return.
    const int w = std::max(fm.horizontalAdvance(_sample), fm.horizontalAdvance(text()));
    return {w + m.left() + m.right() + 2 * margin(), QLabel::minimumSizeHint().height()};
}

QSize ValueLabel::sizeHint() const
{
    return minimumSizeHint();
}

// ---------------------------------------------------------------------------

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SectionTitle::set_first_line_clearance(int px)
{
    if (px == _clearance)
        return;
    _clearance = std::max(0, px);
    // The clearance changes the size hint as well as the place where the title breaks, so both the
    // layout and the picture are renewed.
    updateGeometry();
    update();
}

QStringList SectionTitle::_texts(int width) const
{
    const QFontMetrics fm = fontMetrics();
    const QString all = text().trimmed();
    // The whole text has to fit beside the clearance to stay on one line. With a width of 120 and
    // a clearance of 50, "RAM 64 GB" at 90 pixels exceeds 70 and becomes "RAM" over "64 GB", the
    // second line having all 120. A title of one word cannot break and is shortened to the 70.
    const int first = std::max(0, width - _clearance);
    if (fm.horizontalAdvance(all) <= first)
        return {all};
    const auto [word, rest] = first_word_and_rest(all);
    if (rest.isEmpty())
        return {fit(fm, all, first)};
    return {fit(fm, word, first), fit(fm, rest, width)};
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

int SectionTitle::minimum_width(int clearance) const
{
    // The widest line it can be broken into: the first word beside the
    // clearance, or the rest.
    const QFontMetrics fm = fontMetrics();
    // With "RAM" at 30 pixels, "64 GB" at 50 and a clearance of 50, this gives max(30 + 50, 50) =
    // 80 plus the margins.
    const auto [word, rest] = first_word_and_rest(text().trimmed());
    const QMargins m = contentsMargins();
    return std::max(fm.horizontalAdvance(word) + clearance, fm.horizontalAdvance(rest)) + m.left() + m.right();
}

QSize SectionTitle::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // Leaves the clearance out, so that setting one does not raise the minimum width. The height
    // is that of one line; heightForWidth adds the second when the title breaks.
    return {minimum_width(0), _block_height(1) + m.top() + m.bottom()};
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
