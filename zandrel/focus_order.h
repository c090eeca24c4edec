#pragma once
// Tab and Shift+Tab in the order the eye reads a page.
//
// Qt moves the keyboard focus along the order in which widgets were made.
// That is not the order a page shows them in once rows are put in the
// middle of a page after its buttons, or a page is moved into tabs made
// after it. Here the stops are the controls that take the focus by Tab
// (shown, enabled, their focus proxy shown too), in reading order: rows
// from the top, each row from the left, within each widget that holds
// them (a page in a scroll area keeps its place among what lies around the
// area, however far it is scrolled). A control in a scrolled page is
// scrolled into view as it gets the focus.
//
// GUI thread only.
#include <QList>

class QWidget;

namespace focus_order {

// The Tab stops below each of `scopes` (a scope may be a stop itself), in
// reading order within a scope, scope after scope. A stop that lies inside
// another (a button in a table) comes after it.
QList<QWidget*> stops(const QList<QWidget*>& scopes);

// The stop that holds the keyboard focus now (the focus widget itself, or
// the stop it is the focus proxy or a part of); none when the focus is
// elsewhere.
QWidget* current(const QList<QWidget*>& stops);

// Moves the focus to the next stop (`next`), or the one before, wrapping at
// either end; from outside the stops, to the first (or the last). The focus
// comes as Tab (or Shift+Tab) gives it, and the stop is scrolled into view.
// False when there is no stop.
bool move(const QList<QWidget*>& scopes, bool next);

// Scrolls every scroll area `w` lies in so that `w` shows.
void show_in_view(QWidget* w);

}  // namespace focus_order
