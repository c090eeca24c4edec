#pragma once
// The card dialogs: small frameless rounded cards on a translucent modal
// window (About and Quit), their button styles, and the text colour that
// reads on a given background.
//
// The Pro About and Quit cards derive from these and re-skin them through
// the child widget `wrap`; the texts and colour literals are exact.
#include <QColor>
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace cards {

// "#1a1a1a" for light backgrounds (0.299 R + 0.587 G + 0.114 B above 140),
// else "#ffffff". A text that is not a colour counts as black.
QColor contrast_color(const QString& hex_bg);

// Button style sheets of the cards: plain ("Close", "Cancel") and danger
// ("Quit", "Reset").
QString plain_button_style();
QString danger_button_style();

}  // namespace cards

// A frameless, translucent, modal dialog whose whole look is its child
// widget `wrap`. Built in two phases: the constructor stores the parent,
// init() builds the card.
class CardDialog : public QDialog {
    Q_OBJECT
public:
    explicit CardDialog(QWidget* parent = nullptr);
    virtual void init();

    // The card: the child that carries the whole look (re-skinned by the
    // Pro cards).
    QWidget* wrap() const { return _wrap; }

protected:
    QWidget* _wrap = nullptr;
};

class AboutDialog : public CardDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    void init() override;

    QLabel* logo_label() const { return _logo; }
    // "Zandrel" and "v" + CORE_VERSION: the Pro About card rewrites both.
    QLabel* title_label() const { return _title; }
    QLabel* version_label() const { return _version; }
    // What the monitor shows, under the version: the Pro About card names
    // its dashboard's.
    QLabel* description_label() const { return _description; }

    // The first logo file that exists, or an empty text.
    static QString logo_path();

protected:
    QLabel* _logo = nullptr;
    QLabel* _title = nullptr;
    QLabel* _version = nullptr;
    QLabel* _description = nullptr;
};

class QuitDialog : public CardDialog {
    Q_OBJECT
public:
    explicit QuitDialog(QWidget* parent = nullptr);
    void init() override;

    QPushButton* quit_button() const { return _quit_btn; }
    QPushButton* cancel_button() const { return _cancel_btn; }

protected:
    QPushButton* _quit_btn = nullptr;
    QPushButton* _cancel_btn = nullptr;
};
