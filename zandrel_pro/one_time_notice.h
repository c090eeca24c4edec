#pragma once
// A notice shown at most once per user, remembered by an empty marker file
// in the configuration directory: the marker's presence alone counts (a
// dangling link too), its content is never read. Each notice module holds
// one of these for its marker.
#include <QString>

class CardBox;
class QPushButton;
class QWidget;

// The style of a notice's main (default) button.
extern const char* const NOTICE_MAIN_BUTTON_STYLE;

class OneTimeNotice {
public:
    // `marker_name`: the marker's file name in the configuration directory
    // (".safety_ack_shown").
    explicit OneTimeNotice(QString marker_name) : _marker_name(std::move(marker_name)) {}

    // config_dir()/<marker name>, worked out at each call.
    QString sentinel_path() const;
    // The marker exists.
    bool already_shown() const;
    // Creates the configuration directory with its parents and the marker,
    // or updates its time; never follows a link at the marker. Errors are
    // ignored: the notice then comes again at the next start.
    void mark_shown() const;

    // The notice's card in the look all notices share: application-modal,
    // deleted when closed, `width` wide where the screen has room (narrower
    // on a smaller screen, where the message scrolls), showing the
    // rich-text `message` under the title (`show_title` false: the message
    // names it already). The marker is written as the card finishes (a
    // button, Escape or closing it), not when some outer event loop
    // returns, so a later quit cannot lose it. The caller adds its buttons
    // (add_main_button for the default one) and shows the card.
    CardBox* dialog(QWidget* parent, const QString& title, int width, const QString& message,
                    bool show_title = true) const;

    // The notice's main button: it closes the card, and Return presses it.
    static QPushButton* add_main_button(CardBox* card, const QString& text);

private:
    QString _marker_name;
};
