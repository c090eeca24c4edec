#pragma once
// Saving a file the user picks: the save dialog (replaceable, so tests
// choose the path without a dialog) and the warning when writing fails.
#include <QString>

#include <functional>

class QWidget;

namespace save_dialog {

// (parent, title, proposed path, filter) -> the chosen path, empty on cancel.
using Picker = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

// Replaces the file dialog; an empty picker brings it back.
void set_picker(Picker picker);

// Where the dialog opens: the folder of the last file chosen in this run
// while it still exists, else the user's home.
QString start_folder();

// Asks for a file to save to, proposing `proposed` (a file name) in
// start_folder(); an empty text when the user cancels.
QString pick(QWidget* parent, const QString& title, const QString& proposed, const QString& filter);

// A modal warning card over `parent`; `text` is shown as plain text.
void warn(QWidget* parent, const QString& title, const QString& text);

}  // namespace save_dialog
