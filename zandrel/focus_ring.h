#pragma once
// The keyboard focus made visible: an outline in an accent colour around
// the control that holds the focus in a window (a button, a tab, a list, a
// spin box, a check box), whatever the control's own style sheet draws, in
// every theme alike. Style sheets state a focus of their own only where
// each sheet says so, and most of ours say nothing.
//
// The outline lies just outside the control, above its neighbours, and
// follows it as it moves, changes size, scrolls, shows or hides. It is
// drawn around whatever takes the focus by Tab or a click (a spin box as a
// whole, not its text field); a widget that takes no focus of its own (the
// window, a panel given the focus so Tab starts in it) has none.
//
// One outline per window; GUI thread only.
#include <QColor>

class QWidget;

namespace focus_ring {

// Two pixels wide, this far outside the control.
inline constexpr int WIDTH = 2;
inline constexpr int GAP = 1;
// What the outline takes beyond the control on each side.
inline constexpr int REACH = WIDTH + GAP;

// Shows the focus in `window` (a top-level widget) from now on, in `color`.
// A second call changes the colour only.
void install(QWidget* window, const QColor& color);

// The outline of `window` and the control it is drawn around now (none
// while no control of the window has the focus); for tests.
QWidget* outline(const QWidget* window);
QWidget* target(const QWidget* window);
QColor color(const QWidget* window);

}  // namespace focus_ring
