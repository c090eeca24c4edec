#include "zandrel/focus_ring.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace focus_ring {

namespace {

const char* const RING_NAME = "zandrel_focus_ring";

// The control a focus on `w` stands for: the outermost widget whose focus
// proxy leads to `w` (a spin box for its text field), else `w`.
QWidget* control_of(QWidget* w)
{
    QWidget* control = w;
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        QWidget* lands = p;
        while (lands->focusProxy())
            lands = lands->focusProxy();
        if (lands == w)
            control = p;
        if (p->isWindow())
            break;
    }
    return control;
}

// The outline's state for one window: its colour, the control it follows
// and the widget that draws it (made again should it go with a page that
// held it).
class Controller : public QObject {
public:
    explicit Controller(QWidget* window) : QObject(window), _window(window)
    {
        setObjectName(QLatin1String(RING_NAME));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { _focus_to(now); });
        _focus_to(QApplication::focusWidget());
    }

    QColor color;
    QPointer<QWidget> target;
    QPointer<QWidget> outline;
    // The target and the widgets between it and the outline's parent:
    // any of them moving moves the target on the outline's parent.
    QList<QPointer<QWidget>> watched;

    void follow(QWidget* control);
    void place();

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object->isWidgetType() && watched.contains(static_cast<QWidget*>(object))) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
            case QEvent::ZOrderChange:
                place();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    void _focus_to(QWidget* now)
    {
        if (!_window)
            return;
        if (!now) {
            follow(nullptr);
            return;
        }
        // A pop-up or a card of its own keeps this window's outline where
        // it was, for when the focus comes back.
        if (now->window() != _window)
            return;
        QWidget* control = control_of(now);
        follow(control->focusPolicy() == Qt::NoFocus || control->isWindow() ? nullptr : control);
    }

    QPointer<QWidget> _window;
};

// The widget that draws the outline: a sibling of the control, on top, that
// takes no input and paints only its stroke.
class Outline : public QWidget {
public:
    Outline(Controller* c, QWidget* parent) : QWidget(parent), _c(c)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!_c)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_c->color, WIDTH));
        p.setBrush(Qt::NoBrush);
        const qreal half = WIDTH / 2.0;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 4, 4);
    }

private:
    QPointer<Controller> _c;
};

// Whether `w` is the viewport of a scroll area: what lies on it scrolls,
// and it clips.
bool is_viewport(const QWidget* w)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w;
}

void Controller::follow(QWidget* control)
{
    target = control;
    place();
}

void Controller::place()
{
    for (const QPointer<QWidget>& w : std::as_const(watched))
        if (w)
            w->removeEventFilter(this);
    watched.clear();
    QWidget* parent = target ? target->parentWidget() : nullptr;
    if (!target || !parent || !target->isVisible()) {
        if (outline)
            outline->hide();
        if (target)
            watched << target;
        for (const QPointer<QWidget>& w : std::as_const(watched))
            w->installEventFilter(this);
        return;
    }
    // On the nearest widget with room for the whole outline (a row that
    // holds the control tightly would cut it), but never beyond the page a
    // scroll area moves.
    QRect r = target->geometry().adjusted(-REACH, -REACH, REACH, REACH);
    watched << target;
    while (!parent->rect().contains(r) && !parent->isWindow() && !is_viewport(parent) && parent->parentWidget()
           && !is_viewport(parent->parentWidget())) {
        watched << parent;
        r.translate(parent->pos());
        parent = parent->parentWidget();
    }
    for (const QPointer<QWidget>& w : std::as_const(watched))
        w->installEventFilter(this);
    if (!outline)
        outline = new Outline(this, parent);
    else if (outline->parentWidget() != parent)
        outline->setParent(parent);
    outline->setGeometry(r);
    outline->raise();
    outline->show();
    outline->update();
}

Controller* controller_of(const QWidget* window)
{
    QObject* found =
        window ? window->findChild<QObject*>(QLatin1String(RING_NAME), Qt::FindDirectChildrenOnly) : nullptr;
    return static_cast<Controller*>(found);
}

}  // namespace

void install(QWidget* window, const QColor& c)
{
    if (!window)
        return;
    Controller* ctl = controller_of(window);
    if (!ctl)
        ctl = new Controller(window);
    if (ctl->color != c) {
        ctl->color = c;
        if (ctl->outline)
            ctl->outline->update();
    }
}

QWidget* outline(const QWidget* window)
{
    const Controller* ctl = controller_of(window);
    return ctl ? ctl->outline.data() : nullptr;
}

QWidget* target(const QWidget* window)
{
    const Controller* ctl = controller_of(window);
    return ctl && ctl->outline && ctl->outline->isVisible() ? ctl->target.data() : nullptr;
}

QColor color(const QWidget* window)
{
    const Controller* ctl = controller_of(window);
    return ctl ? ctl->color : QColor();
}

}  // namespace focus_ring
