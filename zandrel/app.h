#pragma once
// The core's start-up, its card dialogs and its main window.
#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QWidget>

class Config;
class QLabel;
class QPushButton;

namespace app {

inline constexpr const char* CORE_VERSION = "1.1.13";

// True when the Pro package is part of the program. The Pro entry sets it
// before calling main(); the core builds and runs with it false.
extern bool PRO;

// "#1a1a1a" for light backgrounds (0.299 R + 0.587 G + 0.114 B above 140),
// else "#ffffff". A text that is not a colour counts as black.
QColor contrast_color(const QString& hex_bg);

// Start-up: desktop entries, fork to the background, instance lock, Qt
// application, settings, first-run choice, main window, event loop.
// Ends the process; never returns.
[[noreturn]] void main(int argc, char** argv);

// The core's lock file (zandrel.lock in the lock directory).
QString lock_path();

// Forks into the background: the parent leaves with _exit(0), the child
// starts a new session with its standard streams on /dev/null.
void daemonize();

// Button style sheets of the card dialogs.
QString plain_button_style();
QString danger_button_style();

}  // namespace app

// A frameless, translucent, modal dialog whose whole look is its child
// widget `wrap`. Built in two phases: the constructor stores the parent,
// init() builds the card.
class CardDialog : public QDialog {
    Q_OBJECT
public:
    explicit CardDialog(QWidget* parent = nullptr);
    virtual void init();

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

    // The first logo file that exists, or an empty text.
    static QString logo_path();

protected:
    QLabel* _logo = nullptr;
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

// The core's main window.
class Zandrel : public QWidget {
    Q_OBJECT
public:
    Zandrel(Config& config, const QIcon& icon);
    ~Zandrel() override;
    virtual void init();

    // Moves the window onto the configured panel screen, full screen.
    virtual void place_on_screen();

protected:
    void closeEvent(QCloseEvent* event) override;

    Config& _config;
    QIcon _icon;
};
