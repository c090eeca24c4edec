#pragma once
// Message cards: what the program says in a box (a notice, a warning, a
// question) in the look of its other cards, a frameless rounded card whose
// colours are the default look's palette literals, so the theme re-skin
// maps them.
//
// A card never exceeds the screen it opens on: it is at most as wide and
// as high as the screen's free area, and its message scrolls when the
// screen is too small for it. It opens centred over its parent's window,
// kept inside the screen.
//
// The program's theme reaches every card through one skin step that the
// Pro layer installs (cards::set_skin); the core alone shows the default
// look. GUI thread only.
#include "zandrel/cards.h"

#include <QString>

#include <functional>
#include <vector>

class Config;
class QLabel;
class QPushButton;
class QScrollArea;
class QScreen;
class QVBoxLayout;

namespace cards {

// The look a theme gives a card, applied just before it shows: colours of
// the default look replaced by the theme's. None in the core alone. The
// theme is the one of the program's window or panel above the card, or,
// for a card that opens before there is one (the first-run chooser), the
// one the window will start with by `settings`.
using Skin = std::function<void(QWidget* card, const Config* settings)>;
void set_skin(Skin skin);
// Runs the installed skin on `card` (nothing without one).
void apply_skin(QWidget* card, const Config* settings = nullptr);

// The scroll areas of cards and panels: no frame, transparent page, a thin
// vertical scroll bar in the palette's colours.
QString scroll_style();
// The main button of a card ("OK", "Close") and a quieter one.
QString primary_button_style();

// The screen `w` shows on: its window's, else the primary one.
QScreen* screen_of(const QWidget* w);
// The free area of that screen, less a small margin on every side.
QRect free_area(const QWidget* w);

// Keeps a top-level `window` inside the free area of the screen `over`
// shows on (its own screen without `over`): at most as large as that area,
// centred over `over`'s window when there is one, moved inside the area.
void fit_to_screen(QWidget* window, const QWidget* over = nullptr);

}  // namespace cards

class CardBox : public CardDialog {
    Q_OBJECT
public:
    enum class Kind { Information, Warning, Question };
    // What a button does: close the card accepted or rejected, or stay
    // (the caller reacts to its click).
    enum class Role { Accept, Reject, Stay };

    // `width` is the width the card takes where the screen has room.
    CardBox(Kind kind, const QString& title, const QString& text, QWidget* parent = nullptr, int width = 420);

    Kind kind() const { return _kind; }
    QString text() const;
    QString informative_text() const;
    QLabel* text_label() const { return _text; }
    QLabel* informative_label() const { return _informative; }
    QLabel* title_label() const { return _title; }
    // The column under the message, inside the scrolling part, for what a
    // caller adds to the message.
    QVBoxLayout* body() const { return _body; }

    // Plain text by default; rich text only for texts the program wrote.
    void set_text_format(Qt::TextFormat format);
    // A second paragraph under the message; plain text unless the program
    // wrote it.
    void set_informative_text(const QString& text, Qt::TextFormat format = Qt::PlainText);
    // The texts can be selected with the mouse (to copy a link).
    void set_selectable(bool on);

    // Closing buttons line up at the right, Stay buttons at the left, each
    // in the order they were added; the first Accept button is the default
    // one (Return).
    QPushButton* add_button(const QString& text, Role role);
    QPushButton* clicked_button() const { return _clicked; }
    QPushButton* button(const QString& text) const;

    // Shows the card modally and returns once it is closed: true when it
    // was accepted.
    bool run();

protected:
    void showEvent(QShowEvent* event) override;
    // While a later modal card blocks it (a notice over a notice), its
    // buttons show as disabled: they cannot be pressed until that one closes.
    bool event(QEvent* event) override;

private:
    // Width and height for the screen, then the place.
    void _fit();

    Kind _kind;
    int _width;
    QLabel* _title = nullptr;
    QLabel* _text = nullptr;
    QLabel* _informative = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _page = nullptr;
    QVBoxLayout* _body = nullptr;
    QWidget* _buttons = nullptr;
    std::vector<QPushButton*> _button_list;
    QPushButton* _clicked = nullptr;
    int _stay_count = 0;
    bool _skinned = false;
};
