#pragma once
// Input as the window system delivers it: a wheel notch or a click at a
// point of a widget, handed to its top-level window's QWindow, so that Qt
// picks the widget under the pointer, gives the focus by its focus policy
// and runs every event filter as it does for a user. (Sending an event to a
// chosen widget skips all of that.) Tests using it link Qt6::GuiPrivate.
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <optional>

namespace window_input {

// The middle of `w`, in its own coordinates.
inline QPoint centre(const QWidget* w)
{
    return QPoint(w->width() / 2, w->height() / 2);
}

// Where a point `at` of `w` (its middle by default) is for the window
// system: the top-level window's QWindow and the point in it and on the
// screen. None when `w` shows in no window.
struct Spot {
    QWindow* window;
    QPointF local;
    QPointF global;
};
inline std::optional<Spot> spot(const QWidget* w, std::optional<QPoint> at)
{
    const QWidget* top = w->window();
    QWindow* window = top ? top->windowHandle() : nullptr;
    if (!window)
        return std::nullopt;
    const QPoint p = at ? *at : centre(w);
    return Spot{window, w->mapTo(top, QPointF(p)), w->mapToGlobal(QPointF(p))};
}

// One notch of the wheel at `at` (w's coordinates; its middle by default):
// negative `delta` is towards the user (a page scrolls down, a spin box
// steps down). False when `w` shows in no window.
inline bool wheel(QWidget* w, int delta = -120, std::optional<QPoint> at = std::nullopt)
{
    const std::optional<Spot> s = spot(w, at);
    if (!s)
        return false;
    QWindowSystemInterface::handleWheelEvent(s->window, s->local, s->global, QPoint(), QPoint(0, delta));
    QWindowSystemInterface::flushWindowSystemEvents();
    return true;
}

// A left click (press and release) at `at` (w's middle by default).
inline bool click(QWidget* w, std::optional<QPoint> at = std::nullopt)
{
    const std::optional<Spot> s = spot(w, at);
    if (!s)
        return false;
    QWindowSystemInterface::handleMouseEvent(s->window, s->local, s->global, Qt::LeftButton, Qt::LeftButton,
                                             QEvent::MouseButtonPress);
    QWindowSystemInterface::flushWindowSystemEvents();
    QWindowSystemInterface::handleMouseEvent(s->window, s->local, s->global, Qt::NoButton, Qt::LeftButton,
                                             QEvent::MouseButtonRelease);
    QWindowSystemInterface::flushWindowSystemEvents();
    return true;
}

// A key pressed and released where the window system sends it: to the
// window of an open pop-up (it holds the keyboard while it shows), else to
// the window `w` shows in. Qt then runs its shortcuts and hands the key to
// the focused widget, as it does for a user.
inline bool key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QWidget* top = QApplication::activePopupWidget();
    if (!top)
        top = w->window();
    QWindow* window = top ? top->windowHandle() : nullptr;
    if (!window)
        return false;
    QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyRelease, key, modifiers, text);
    QWindowSystemInterface::flushWindowSystemEvents();
    return true;
}

// The Tab key (with Shift: back) pressed and released in the window `w`
// shows in.
inline bool tab(QWidget* w, bool back = false)
{
    return back ? key(w, Qt::Key_Backtab, Qt::ShiftModifier) : key(w, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
}

}  // namespace window_input
