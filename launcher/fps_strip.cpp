/*
 * Builds a row of labels once and from then on rewrites their texts and styles in place. Rates
 * enter through update_fps, which grades them against the ceiling set_max_fps stored, feeds the
 * graph and brings up the group that show_idle hides. Live updates go through helpers that compare
 * first, so a repeated value restyles nothing. The band places itself with setGeometry, so its
 * owner gives it a height through set_band_height and calls reposition after a resize of its own.
 */
#include "launcher/fps_strip.h"

#include "launcher/fps_color.h"
#include "launcher/panel_labels.h"
#include "launcher/sparkline.h"
#include "zandrel/numtext.h"
#include "zandrel/window.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString INK = QStringLiteral("#e8e8ef");
const QString CAPTION_INK = QStringLiteral("#7a7a8c");

// Calls an action on a mouse button release of any button and consumes it.
class ClickFilter : public QObject {
public:
    // Parented to the watched widget, so the filter and the action it holds go when that widget
    // does.
    ClickFilter(QObject* owner, std::function<void()> action) : QObject(owner), _action(std::move(action)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        _action();
        return true;
    }

private:
    std::function<void()> _action;
};

QFont inter(int px, bool bold)
{
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// A frame rate "without decimals"; "--" for a value that is not a number.
QString rate_text(double v)
{
    return std::isfinite(v) ? numtext::whole(v) : QStringLiteral("--");
}

void set_style(QWidget* w, const QString& style)
{
    // setStyleSheet makes Qt work the widget's style out again, so an equal sheet is dropped here.
    if (w->styleSheet() != style)
        w->setStyleSheet(style);
}

void set_text(QLabel* l, const QString& text)
{
    if (l->text() != text)
        l->setText(text);
}

}  // namespace

FpsStrip::FpsStrip(QWidget* parent, const QString& logo_path) : QFrame(parent)
{
    setObjectName(QStringLiteral("fpsStrip"));
    // The id selector, matched by the object name above, keeps the background and top line on the
    // band itself; bare declarations would spread to the child labels.
    setStyleSheet(QStringLiteral(
        "#fpsStrip { background:rgb(12,10,22); border-top:1px solid rgba(124,110,245,120); }"));

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(24, 0, 24, 0);
    lay->setSpacing(16);

    _pro_icon = new QLabel(this);
    _pro_icon->setStyleSheet(QStringLiteral("background:transparent;"));
    _pro_icon->setAlignment(Qt::AlignCenter);
    const QPixmap logo = logo_path.isEmpty() ? QPixmap() : QPixmap(logo_path);
    if (!logo.isNull())
        _pro_icon->setPixmap(logo.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    _make_clickable(_pro_icon, [this] { _open_about(); });

    _pro_lbl = new QLabel(QStringLiteral("PRO"), this);
    _pro_lbl->setStyleSheet(QStringLiteral("color:#7c6ef5; background:transparent;"));
    _make_clickable(_pro_lbl, [this] { _open_about(); });

    _pro_pipe = new QLabel(QStringLiteral("|"), this);
    _pro_pipe->setStyleSheet(QStringLiteral("color:#e8e8ef; background:transparent;"));

    // Time, date and theme: a smaller size on a narrow panel, never cut.
    _ambient = new FittingLabel(this);
    _ambient->setStyleSheet(QStringLiteral("color:#e8e8ef; background:transparent;"));

    _build_fps_group();

    lay->addWidget(_pro_icon, 0, Qt::AlignVCenter);
    lay->addWidget(_pro_lbl, 0, Qt::AlignVCenter);
    lay->addWidget(_pro_pipe, 0, Qt::AlignVCenter);
    lay->addWidget(_ambient, 0, Qt::AlignVCenter);
    lay->addStretch(1);
    lay->addWidget(_fps_group, 0, Qt::AlignVCenter);

    // Comes last because it dereferences the cells and labels made above.
    _apply_fonts(false);
}

void FpsStrip::_build_fps_group()
{
    _fps_group = new QWidget(this);
    auto* lay = new QHBoxLayout(_fps_group);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(24);

    _fps_cap = new QLabel(QStringLiteral("FPS"), _fps_group);
    _fps_cap->setStyleSheet(QStringLiteral("color:#ffffff; letter-spacing:6px; background:transparent;"));
    _now = _make_cell(QStringLiteral("now"));
    _avg = _make_cell(QStringLiteral("avg"));
    _low = _make_cell(QStringLiteral("1% low"));
    _spark = new Sparkline(_fps_group);
    _ceiling = _make_cell(QStringLiteral("ceiling"));

    lay->addWidget(_fps_cap, 0, Qt::AlignVCenter);
    lay->addLayout(_now.box);
    lay->addLayout(_avg.box);
    lay->addLayout(_low.box);
    lay->addWidget(_spark);
    lay->addLayout(_ceiling.box);
    _fps_group->hide();
}

// Needs _fps_group to exist, as the parent of both labels; the box gets its parent when
// _build_fps_group adds it to the row. The Cell is returned by value, but its pointers name
// objects that Qt's parent tree owns.
FpsStrip::Cell FpsStrip::_make_cell(const QString& caption)
{
    Cell cell;
    cell.box = new QVBoxLayout();
    cell.box->setSpacing(0);
    cell.last_style = _val_style(INK);
    cell.val = new QLabel(QStringLiteral("--"), _fps_group);
    cell.val->setStyleSheet(cell.last_style);
    cell.val->setAlignment(Qt::AlignCenter);
    cell.cap = new QLabel(caption, _fps_group);
    cell.cap->setStyleSheet(_val_style(CAPTION_INK));
    cell.cap->setAlignment(Qt::AlignCenter);
    cell.box->addWidget(cell.val);
    cell.box->addWidget(cell.cap);
    return cell;
}

QString FpsStrip::_val_style(const QString& colour)
{
    return QStringLiteral("color:") + colour + QStringLiteral("; background:transparent;");
}

// Compares with last_style instead of asking the label, so last_style has to match what `val`
// really wears, or a needed colour change would be skipped.
void FpsStrip::_apply_val_style(Cell& cell, const QString& colour)
{
    const QString style = _val_style(colour);
    if (style == cell.last_style)
        return;
    cell.val->setStyleSheet(style);
    cell.last_style = style;
}

// The style sheets name no font size, so the sizes set here hold. Cell widths are measured from
// the chosen fonts and therefore have to be set again with every change of size.
void FpsStrip::_apply_fonts(bool compact)
{
    const QFont value = inter(compact ? 24 : 34, true);
    const QFont caption = inter(compact ? 11 : 14, false);
    // Every cell as wide as four digits (or its caption): a rate reaching
    // 1000 moves nothing beside it.
    const int digits = QFontMetrics(value).horizontalAdvance(QStringLiteral("8888"));
    for (Cell* c : {&_now, &_avg, &_low, &_ceiling}) {
        c->val->setFont(value);
        c->cap->setFont(caption);
        const int width = std::max(digits, QFontMetrics(caption).horizontalAdvance(c->cap->text()));
        c->val->setFixedWidth(width);
        c->cap->setFixedWidth(width);
    }
    _fps_cap->setFont(inter(20, true));
    _ambient->setFont(inter(compact ? 22 : 26, true));
    _pro_pipe->setFont(inter(compact ? 22 : 26, true));
    _pro_lbl->setFont(inter(compact ? 22 : 26, false));
}

void FpsStrip::_make_clickable(QWidget* widget, std::function<void()> action)
{
    widget->setCursor(Qt::PointingHandCursor);
    widget->installEventFilter(new ClickFilter(widget, std::move(action)));
}

// window() climbs to the top-level widget; under any other kind of window the cast gives null and
// the click does nothing.
void FpsStrip::_open_about()
{
    if (auto* main_window = qobject_cast<Zandrel*>(window()))
        main_window->_show_about();
}

// ---------------------------------------------------------------------------

void FpsStrip::set_band_height(int h)
{
    // _h starts at 60 before any height has been applied, so it alone cannot tell that the band is
    // laid out; the widget's real height is compared too.
    if (h == _h && height() == h)
        return;
    _h = h;
    _apply_fonts(h <= 56);
    _spark->show();
    // The fixed height limits what setGeometry can do, so it changes before reposition, which in
    // turn reads the _h stored above.
    setFixedHeight(h);
    reposition();
}

void FpsStrip::reposition()
{
    // In a parent 1080 px high, a 60 px band starts at y = 1020.
    if (QWidget* p = parentWidget())
        setGeometry(0, p->height() - _h, p->width(), _h);
}

// Rates already on show keep their colour until the next update_fps grades them against the new
// ceiling. The ceiling's own value is a reference, so it wears the caption's ink and no grade.
void FpsStrip::set_max_fps(double hz)
{
    _max_fps = (std::isfinite(hz) && hz > 0) ? hz : 60.0;
    _spark->set_max_fps(_max_fps);
    set_text(_ceiling.val, rate_text(_max_fps));
    _apply_val_style(_ceiling, CAPTION_INK);
}

void FpsStrip::update_fps(double cur, double avg, double low)
{
    set_text(_now.val, rate_text(cur));
    // A rate that is not finite shows "--" in whatever colour the cell last had.
    if (std::isfinite(cur))
        _apply_val_style(_now, fps_color::fps_color(cur, _max_fps));
    set_text(_avg.val, rate_text(avg));
    set_text(_low.val, rate_text(low));
    if (std::isfinite(low))
        _apply_val_style(_low, fps_color::fps_color(low, _max_fps));
    _spark->push(cur);
    // Shown last, so that a group coming back from idle already holds the new values and not those
    // it was hidden with.
    if (_fps_group->isHidden())
        _fps_group->show();
}

void FpsStrip::show_idle()
{
    _fps_group->hide();
    _spark->clear();
}

bool FpsStrip::is_live() const
{
    // isHidden reads the group's own flag, so the answer also holds while the window is not on
    // screen, where isVisible would be false.
    return !_fps_group->isHidden();
}

void FpsStrip::update_ambient(const QString& text, const QString& colour)
{
    set_style(_ambient, _val_style(colour));
    set_text(_ambient, text);
}

// The current rate and the 1 % low are left alone: their colour is a grade, not part of the theme.
void FpsStrip::set_theme_colors(const QString& bg, const QString& ink, const QString& line)
{
    set_style(this, QStringLiteral("#fpsStrip { background:") + bg + QStringLiteral("; border-top:1px solid ") + line
                        + QStringLiteral("; }"));
    set_style(_fps_cap, QStringLiteral("color:") + ink + QStringLiteral("; letter-spacing:6px; background:transparent;"));
    set_style(_avg.val, _val_style(ink));
    // The line above bypasses _apply_val_style, so the record is brought into step by hand.
    _avg.last_style = _val_style(ink);
    set_style(_pro_pipe, _val_style(ink));
}
