#include "zandrel/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace wheel_guard {

namespace {

const char* const GUARD_NAME = "zandrel_wheel_guard";

// Wheel focus is what lets a passing wheel take the focus: guarded controls
// keep the rest of their policy (click and tab).
void demote_focus(QWidget* w)
{
    if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

class Guard : public QObject {
public:
    explicit Guard(QWidget* root) : QObject(root), _root(root)
    {
        setObjectName(QLatin1String(GUARD_NAME));
        if (guarded_kind(root))
            demote_focus(root);
        for (QWidget* w : root->findChildren<QWidget*>())
            if (guarded_kind(w))
                demote_focus(w);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Polish)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!guarded_kind(w) || !_root || (w != _root && !_root->isAncestorOf(w)))
            return false;
        if (type == QEvent::Polish) {
            demote_focus(w);  // made after the guard: guarded all the same
            return false;
        }
        if (w->hasFocus())
            return false;
        pass_on(w, static_cast<QWheelEvent*>(event));
        return true;
    }

private:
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
