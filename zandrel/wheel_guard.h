#pragma once
// Controls that the mouse wheel does not change on its way past.
//
// Spin boxes, combo boxes and sliders (scroll bars excepted) below a guarded
// widget take the wheel only while the user has put the keyboard focus in
// them, by a click, the Tab key or a shortcut. Otherwise the wheel goes on
// to what lies behind the control, so scrolling a settings page over a
// control scrolls the page and changes no setting. The wheel itself never
// gives them the focus, and neither does a window that hands its first
// control the focus as it comes up.
//
// "Below" follows the parents through windows too: a card the guarded
// widget opens is guarded with it. A control is guarded wherever and
// whenever it was made: built without a parent and moved in, made after
// the guard, or in a page built on its first showing. What decides is where
// it is when the wheel comes, looked at just before Qt picks the widget
// under the pointer.
//
// One application event filter per guarded widget, owned by it. GUI thread
// only.
class QWidget;

namespace wheel_guard {

// Guards every such control below `root` (and `root` itself), now and
// later. A second call for the same root changes nothing.
void install(QWidget* root);

// A control the guard looks after: a spin box, a combo box or a slider that
// is not a scroll bar.
bool guarded_kind(const QWidget* w);

}  // namespace wheel_guard
