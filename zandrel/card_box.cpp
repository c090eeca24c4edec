/*
 * Builds message cards and fits them to the screen. The constructor fills the widget made by
 * CardDialog::init() with a title row, a scrolling message and a button row; the caller then adds
 * buttons and calls run(), which returns once the card is closed. Each show applies the skin if
 * that has not happened yet, then measures the contents and sets size and place, so texts and
 * buttons have to be there before the show to count in the height. The free functions hold what
 * cards share: one skin step for the process, style sheets and screen geometry.
 */
#include "zandrel/card_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const TITLE_STYLE =
    "color: #ffffff; font-family: 'Inter'; font-size: 14px; font-weight: bold; background: transparent;";
const char* const TEXT_STYLE = "color: #ccc; font-family: 'Inter'; font-size: 12px; background: transparent;";
const char* const INFORMATIVE_STYLE =
    "color: #aaaacc; font-family: 'Inter'; font-size: 12px; background: transparent;";
// A warning says so before its title, in the alert colour of every theme.
const char* const WARNING_MARK_STYLE =
    "color: #e07b00; font-family: 'Inter'; font-size: 14px; font-weight: bold; background: transparent;";
const char* const PAGE_STYLE = "background: transparent;";

// Between the card and the screen's edges.
constexpr int SCREEN_MARGIN = 8;
// The card's padding (left, top, right, bottom) and spacing.
constexpr int PAD_X = 24;
constexpr int PAD_Y = 20;
constexpr int SPACING = 12;

// A static inside the function exists from its first use, so a skin can be installed at any point
// of start-up. Until then the slot is an empty function, which apply_skin() tests for.
cards::Skin& skin_slot()
{
    static cards::Skin skin;
    return skin;
}

// Height a widget needs at a given width. A word-wrapped label grows taller as it gets narrower,
// so its plain size hint, made for a width of its own choice, is used only when nothing depends on
// the width. Null and hidden widgets take no room.
int height_for(QWidget* w, int width)
{
    if (!w || w->isHidden())
        return 0;
    if (QLayout* l = w->layout(); l && l->hasHeightForWidth())
        return l->totalHeightForWidth(width);
    if (w->hasHeightForWidth())
        return w->heightForWidth(width);
    return w->sizeHint().height();
}

}  // namespace

namespace cards {

// Replaces any earlier skin; an empty function switches skinning off. Cards that have already been
// skinned are not touched.
void set_skin(Skin skin)
{
    skin_slot() = std::move(skin);
}

void apply_skin(QWidget* card, const Config* settings)
{
    // Calling an empty std::function throws, so the slot is tested first.
    if (card && skin_slot())
        skin_slot()(card, settings);
}

// The zero-sized add-line and sub-line parts remove the arrow buttons, and the 24px minimum keeps
// the handle large enough to grab when the content is long.
QString scroll_style()
{
    return QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        " QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        " QScrollBar::handle:vertical { background: #443e70; border-radius: 4px; min-height: 24px; }"
        " QScrollBar::handle:vertical:hover { background: #7c6ef5; }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
        " QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
        " QScrollBar::handle:horizontal { background: #443e70; border-radius: 4px; min-width: 24px; }"
        " QScrollBar::handle:horizontal:hover { background: #7c6ef5; }"
        " QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        " QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }");
}

// CardBox gives this to its default button only. The disabled colours show while another modal
// window blocks the card.
QString primary_button_style()
{
    return QStringLiteral(
        "QPushButton { background: #6457d4; border: none; border-radius: 4px; padding: 6px 18px; color: #fff;"
        " font-weight: bold; font-family: 'Inter'; }"
        " QPushButton:hover { background: #9080ff; }"
        " QPushButton:disabled { background: #252040; color: #57527a; }");
}

// The result can still be null when there is no screen at all; free_area() turns that into an
// empty rectangle.
QScreen* screen_of(const QWidget* w)
{
    QScreen* s = w ? w->window()->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

// An available area of 1920x1040 at (0, 0) becomes 1904x1024 at (8, 8). Callers must test for an
// empty result and then leave sizes alone.
QRect free_area(const QWidget* w)
{
    QScreen* s = screen_of(w);
    if (!s)
        return {};
    return s->availableGeometry().adjusted(SCREEN_MARGIN, SCREEN_MARGIN, -SCREEN_MARGIN, -SCREEN_MARGIN);
}

void fit_to_screen(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    const QRect area = free_area(over ? over : window);
    if (area.isEmpty())
        return;
    window->setMaximumSize(area.size());
    // The window only ever shrinks here; one that already fits keeps its size.
    const QSize size = window->size().boundedTo(area.size());
    if (size != window->size())
        window->resize(size);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(over ? over->window()->geometry().center() : area.center());
    // QRect::right() is left + width - 1, hence the + 1. With an area from 8 to 1911 and a card
    // 420 wide, the last left edge that fits is 1492. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow.
    r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1)));
    window->move(r.topLeft());
}

}  // namespace cards

// ---------------------------------------------------------------------------

CardBox::CardBox(Kind kind, const QString& title, const QString& text, QWidget* parent, int width)
    : CardDialog(parent), _kind(kind), _width(width)
{
    // Must come first: it creates _wrap, the parent of everything below.
    CardDialog::init();
    setWindowTitle(title);
    // The parent's style (a panel's "QWidget { background: … }") must not
    // paint the window around the rounded card.
    setObjectName(QStringLiteral("card"));
    setStyleSheet(QStringLiteral("QDialog#card { background: transparent; }"));

    auto* lay = new QVBoxLayout(_wrap);
    lay->setContentsMargins(PAD_X, PAD_Y, PAD_X, PAD_Y);
    lay->setSpacing(SPACING);

    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    if (kind == Kind::Warning) {
        auto* mark = new QLabel(QStringLiteral("⚠"), _wrap);
        mark->setStyleSheet(QLatin1String(WARNING_MARK_STYLE));
        head->addWidget(mark, 0, Qt::AlignTop);
    }
    _title = new QLabel(_wrap);
    // Set before the text, so that markup in a title shows as typed instead of being detected as
    // rich text.
    _title->setTextFormat(Qt::PlainText);
    _title->setText(title);
    _title->setWordWrap(true);
    _title->setStyleSheet(QLatin1String(TITLE_STYLE));
    head->addWidget(_title, 1);
    lay->addLayout(head);

    // The message scrolls when the screen is too small for it.
    _scroll = new QScrollArea(_wrap);
    // The page follows the width of the view, so the text wraps to the card and only the height
    // can overflow.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(cards::scroll_style());
    _page = new QWidget();
    _page->setStyleSheet(QLatin1String(PAGE_STYLE));
    _body = new QVBoxLayout(_page);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(SPACING);
    _text = new QLabel(_page);
    _text->setTextFormat(Qt::PlainText);
    _text->setText(text);
    _text->setWordWrap(true);
    _text->setStyleSheet(QLatin1String(TEXT_STYLE));
    _body->addWidget(_text);
    _informative = new QLabel(_page);
    _informative->setTextFormat(Qt::PlainText);
    _informative->setWordWrap(true);
    _informative->setStyleSheet(QLatin1String(INFORMATIVE_STYLE));
    // A hidden widget takes neither height nor spacing in the column.
    _informative->hide();
    _body->addWidget(_informative);
    _body->addStretch(1);
    // The scroll area takes ownership, which is why the page was made without a parent.
    _scroll->setWidget(_page);
    lay->addWidget(_scroll, 1);

    _buttons = new QWidget(_wrap);
    _buttons->setStyleSheet(QLatin1String(PAGE_STYLE));
    auto* row = new QHBoxLayout(_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The stretch divides the row: Stay buttons are inserted before it, the closing ones appended
    // after it.
    row->addStretch(1);
    lay->addWidget(_buttons);
}

QString CardBox::text() const
{
    return _text->text();
}

QString CardBox::informative_text() const
{
    return _informative->text();
}

void CardBox::set_text_format(Qt::TextFormat format)
{
    _text->setTextFormat(format);
}

// An empty text hides the paragraph again. The card's height is worked out only on a show, so a
// change on an open card does not resize it.
void CardBox::set_informative_text(const QString& text, Qt::TextFormat format)
{
    _informative->setTextFormat(format);
    _informative->setText(text);
    _informative->setVisible(!text.isEmpty());
}

void CardBox::set_selectable(bool on)
{
    const Qt::TextInteractionFlags flags = on ? Qt::TextSelectableByMouse : Qt::NoTextInteraction;
    _text->setTextInteractionFlags(flags);
    _informative->setTextInteractionFlags(flags);
}

QPushButton* CardBox::add_button(const QString& text, Role role)
{
    auto* b = new QPushButton(text, _buttons);
    b->setCursor(Qt::PointingHandCursor);
    // Only the first Accept button finds no default among the earlier ones; a second one gets the
    // plain style.
    const bool first_accept =
        role == Role::Accept
        && std::none_of(_button_list.begin(), _button_list.end(), [](QPushButton* o) { return o->isDefault(); });
    b->setStyleSheet(first_accept ? cards::primary_button_style() : cards::plain_button_style());
    b->setDefault(first_accept);
    // Push buttons in a dialog are auto-default, so a focused one would take over Return from the
    // default button.
    b->setAutoDefault(false);
    // Buttons that keep the card open sit at the left, the closing ones at
    // the right.
    auto* row = static_cast<QHBoxLayout*>(_buttons->layout());
    // Adding Stay A, Accept B, Stay C gives A, C, stretch, B: the count is the index just after
    // the last Stay button.
    if (role == Role::Stay)
        row->insertWidget(_stay_count++, b);
    else
        row->addWidget(b);
    _button_list.push_back(b);
    connect(b, &QPushButton::clicked, this, [this, b, role] {
        // Recorded before the card closes, so clicked_button() is right when run() returns. Escape
        // closes without passing here and leaves the earlier value.
        _clicked = b;
        if (role == Role::Accept)
            accept();
        else if (role == Role::Reject)
            reject();
    });
    return b;
}

QPushButton* CardBox::button(const QString& text) const
{
    for (QPushButton* b : _button_list)
        if (b->text() == text)
            return b;
    return nullptr;
}

bool CardBox::run()
{
    return exec() == QDialog::Accepted;
}

void CardBox::showEvent(QShowEvent* event)
{
    // The skin goes first because it may change styles and with them the sizes that _fit()
    // measures. A later show only fits again, as the screen may have changed.
    if (!_skinned) {
        _skinned = true;
        cards::apply_skin(this);
    }
    _fit();
    CardDialog::showEvent(event);
}

bool CardBox::event(QEvent* event)
{
    // Disabling the row's container disables its buttons without changing the enabled state each
    // one holds itself.
    if (event->type() == QEvent::WindowBlocked)
        _buttons->setEnabled(false);
    else if (event->type() == QEvent::WindowUnblocked)
        _buttons->setEnabled(true);
    return CardDialog::event(event);
}

void CardBox::_fit()
{
    const QRect area = cards::free_area(parentWidget() ? parentWidget() : this);
    // Applies pending style sheets, so the fonts being measured are the ones that will be drawn.
    ensurePolished();
    const int w = area.isEmpty() ? _width : std::min(_width, area.width());
    const int inner = w - 2 * PAD_X;

    // Everything but the message, then the message at this width.
    const int head = std::max(height_for(_title, inner), _title->sizeHint().height());
    const int buttons = _buttons->sizeHint().height();
    // Two paddings, title, buttons and the two gaps around the message. With a title of 20 and
    // buttons of 30 this is 40 + 20 + 30 + 24 = 114.
    const int chrome = 2 * PAD_Y + head + buttons + 2 * SPACING;
    const int page = height_for(_page, inner);
    int h = chrome + page;
    // Continuing that example, a page of 200 wants 314; with 250 free the card is 250 high and the
    // message gets 136 and scrolls. The height never drops below the fixed parts, so the title and
    // buttons keep their room.
    if (!area.isEmpty() && h > area.height())
        h = std::max(chrome, area.height());
    _scroll->setMinimumHeight(std::max(0, std::min(page, h - chrome)));
    setFixedSize(w, h);
    cards::fit_to_screen(this, parentWidget());
}
