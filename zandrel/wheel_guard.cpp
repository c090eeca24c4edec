#include "zandrel/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace wheel_guard {

namespace {

const char* const GUARD_NAME = "zandrel_wheel_guard";
// Set on a control while the focus in it is the user's doing.
const char* const USER_FOCUS = "_zr_user_focus";

// Wheel focus is what lets a passing wheel take the focus: guarded controls
// keep the rest of their policy (click and tab).
void demote_focus(QWidget* w)
{
    if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

// The guarded control `w` is or lies inside (a spin box's line edit), in
// w's window.
QWidget* control_of(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (guarded_kind(p))
            return p;
        if (p->isWindow())
            break;
    }
    return nullptr;
}

// The top-level widget a window system window shows.
QWidget* widget_of(const QWindow* window)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window)
            return top;
    return nullptr;
}

class Guard : public QObject {
public:
    explicit Guard(QWidget* root) : QObject(root), _root(root)
    {
        setObjectName(QLatin1String(GUARD_NAME));
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!_root)
            return false;
        switch (event->type()) {
        case QEvent::Wheel:
            if (watched->isWindowType()) {
                _before_delivery(static_cast<QWindow*>(watched), static_cast<QWheelEvent*>(event));
                return false;
            }
            return watched->isWidgetType() && _on_wheel(static_cast<QWidget*>(watched), static_cast<QWheelEvent*>(event));
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            if (watched->isWidgetType())
                _note_focus(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event));
            return false;
        default:
            return false;
        }
    }

private:
    bool below_root(const QWidget* w) const
    {
        for (const QWidget* p = w; p; p = p->parentWidget())
            if (p == _root)
                return true;
        return false;
    }

    // The window got a wheel and is about to hand it to the widget under
    // the pointer, giving the focus to a control there that takes it by
    // the wheel: the guarded controls there lose that first. This one look
    // covers every control below the root, whenever and wherever it was
    // made and whatever its policy was set to since, since it is taken as
    // the wheel comes.
    void _before_delivery(const QWindow* window, const QWheelEvent* e) const
    {
        QWidget* top = widget_of(window);
        if (!top)
            return;
        QPoint pos = e->position().toPoint();
        // An open pop-up takes every wheel (Qt sends it there).
        if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != top) {
            top = popup;
            pos = popup->mapFromGlobal(e->globalPosition().toPoint());
        }
        QWidget* hit = top->childAt(pos);
        for (QWidget* p = hit ? hit : top; p; p = p->parentWidget()) {
            if (guarded_kind(p) && below_root(p))
                demote_focus(p);
            if (p->isWindow())
                break;
        }
    }

    bool _on_wheel(QWidget* w, QWheelEvent* e) const
    {
        if (!guarded_kind(w) || !below_root(w))
            return false;
        if (w->hasFocus() && w->property(USER_FOCUS).toBool())
            return false;
        pass_on(w, e);
        return true;
    }

    // A click, Tab, Backtab or a shortcut puts the user's focus in a
    // control; the focus coming back with its window or after a pop-up
    // stays what it was; any other focus (a window giving its first control
    // the focus, the program's own call) is not the user's.
    void _note_focus(QWidget* w, const QFocusEvent* e) const
    {
        QWidget* control = control_of(w);
        if (!control || !below_root(control))
            return;
        const Qt::FocusReason r = e->reason();
        if (r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason)
            return;
        const bool users = e->type() == QEvent::FocusIn
            && (r == Qt::MouseFocusReason || r == Qt::TabFocusReason || r == Qt::BacktabFocusReason
                || r == Qt::ShortcutFocusReason);
        control->setProperty(USER_FOCUS, users);
    }

    // The wheel goes to the control's ancestors, nearest first, until one
    // takes it (a scroll area's page scrolls); the control never sees it.
    static void pass_on(QWidget* control, QWheelEvent* e)
    {
        e->accept();  // handled here, whoever takes it
        for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
            QWheelEvent copy(p->mapFromGlobal(e->globalPosition()), e->globalPosition(), e->pixelDelta(),
                             e->angleDelta(), e->buttons(), e->modifiers(), e->phase(), e->inverted(), e->source(),
                             e->pointingDevice());
            copy.setTimestamp(e->timestamp());
            copy.setAccepted(true);
            QCoreApplication::sendEvent(p, &copy);
            if (copy.isAccepted() || p->isWindow())
                return;
        }
    }

    QPointer<QWidget> _root;
};

}  // namespace

bool guarded_kind(const QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w))
        return true;
    return qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w);
}

void install(QWidget* root)
{
    if (!root || !qApp)
        return;
    if (root->findChild<QObject*>(QLatin1String(GUARD_NAME), Qt::FindDirectChildrenOnly))
        return;
    new Guard(root);
}

}  // namespace wheel_guard
