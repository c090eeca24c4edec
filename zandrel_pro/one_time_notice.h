#pragma once
// A notice shown at most once per user, remembered by an empty marker file
// in the configuration directory: the marker's presence alone counts (a
// dangling link too), its content is never read. Each notice module holds
// one of these for its marker.
#include <QString>

class QDialog;
class QVBoxLayout;
class QWidget;

// A notice's dialog, as OneTimeNotice::dialog() builds it.
struct NoticeDialog {
    QDialog* dialog = nullptr;
    QVBoxLayout* column = nullptr;  // holds the message; the caller adds its buttons
};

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

    // The notice's dialog in the look all notices share: application-modal,
    // deleted when closed, a column (20 px margins, 12 px spacing) that
    // begins with the rich-text `message`. The marker is written as the
    // dialog finishes (a button, the close button or Escape), not when some
    // outer event loop returns, so a later quit cannot lose it. The caller
    // adds its buttons and shows the dialog.
    NoticeDialog dialog(QWidget* parent, const QString& title, int min_width, const QString& message) const;

private:
    QString _marker_name;
};
