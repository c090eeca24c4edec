#pragma once
// The rows of the Pro settings sections in the default look: labels, check
// boxes, captions, combos and small buttons, made alike wherever a section
// is built. The theme re-skin maps their colours by their hex text.
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace sidebar_rows {

// The fixed width of every label in the left column of the settings forms,
// so the core's rows and the Pro rows line up.
inline constexpr int SETTINGS_LABEL_W = 160;

// A row's label: #ddd, 12 px, SETTINGS_LABEL_W wide.
QLabel* row_label(const QString& text);
QCheckBox* check_box(const QString& text);
// The word-wrapped grey caption under a switch.
QLabel* caption(const QString& text);
// The widget that holds a section's form. A form lays out its word-wrapped
// captions by the height they need at its width; when a row of it shows or
// hides (a note under a switch while its set-up waits), Qt's form can keep
// the rows' heights of before and cut a caption's first and last lines.
// This one lays its form out afresh whenever its size changes.
QWidget* section_box();
// A drop-down list whose shown entry ends in "…" when it does not fit.
QComboBox* combo();
QPushButton* small_button(const QString& text);
// Sets a check box without its signals.
void set_checked_quietly(QCheckBox* box, bool on);

}  // namespace sidebar_rows
