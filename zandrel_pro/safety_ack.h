#pragma once
// The one-time safety acknowledgement: the program monitors and reports, it
// protects nothing. Remembered by an empty marker file in the configuration
// directory.
#include "zandrel_pro/one_time_notice.h"

#include <QString>

class QDialog;
class QWidget;

namespace safety_ack {

// Its marker: config_dir()/.safety_ack_shown
inline const OneTimeNotice NOTICE(QStringLiteral(".safety_ack_shown"));

// Shows the acknowledgement (modal, without blocking the caller) and writes
// the marker when it finishes, however it is closed. Returns the dialog,
// which deletes itself when closed.
QDialog* show_safety_dialog(QWidget* parent);

// Shows the acknowledgement unless its marker exists; returns the dialog
// shown, or nullptr.
QDialog* check_and_maybe_show(QWidget* parent);

}  // namespace safety_ack
