#pragma once
// Controls that the mouse wheel does not change on its way past.
//
// Spin boxes, combo boxes and sliders (scroll bars excepted) below a guarded
// widget take the wheel only while they have the keyboard focus, that is
// after the user clicked or tabbed into them. Otherwise the wheel goes on to
// what lies behind the control, so scrolling a settings page over a control
// scrolls the page and changes no setting. The wheel itself never gives
// them the focus.
//
// One application event filter per guarded widget, owned by it: controls
// added below it later are guarded too. GUI thread only.
class QWidget;

namespace wheel_guard {

// Guards every such control below `root` (and `root` itself), now and
// later. A second call for the same root changes nothing.
void install(QWidget* root);

// A control the guard looks after: a spin box, a combo box or a slider that
// is not a scroll bar.
bool guarded_kind(const QWidget* w);

}  // namespace wheel_guard
