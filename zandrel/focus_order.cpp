#include "zandrel/focus_order.h"

#include <QApplication>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace focus_order {

namespace {

// Room kept around a control scrolled into view: its focus outline and a
// little of what is beside it.
constexpr int VIEW_MARGIN = 24;

// The widget a focus given to `w` lands on.
QWidget* deepest_proxy(QWidget* w)
{
    while (w && w->focusProxy())
        w = w->focusProxy();
    return w;
}

bool is_stop(QWidget* w)
{
    if (!w->isVisible() || !w->isEnabled() || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
        return false;
    // A scroll area only holds a page: its controls are the stops.
    if (qobject_cast<QScrollArea*>(w))
        return false;
    // A part whose focus goes to the control it is part of (a spin box's
    // text field) is no stop; a control whose focus goes to a part of it
    // (a tab widget's bar) is one, where that part shows.
    QWidget* lands = deepest_proxy(w);
    if (lands != w && !w->isAncestorOf(lands))
        return false;
    if (!lands->isVisible() || !lands->isEnabled())
        return false;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (p->focusProxy() && deepest_proxy(p) == w)
            return false;
        if (p->isWindow())
            break;
    }
    return true;
}

// Sibling widgets in reading order within their parent: rows from the
// top, each row from the left. A widget begins a new row once its top edge
// lies below the middle of the row's first widget.
void reading_order(QList<QWidget*>& ws)
{
    std::stable_sort(ws.begin(), ws.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (qsizetype begin = 0; begin < ws.size();) {
        const int row_middle = ws[begin]->y() + ws[begin]->height() / 2;
        qsizetype end = begin + 1;
        while (end < ws.size() && ws[end]->y() < row_middle)
            ++end;
        std::stable_sort(ws.begin() + begin, ws.begin() + end,
                         [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        begin = end;
    }
}

// The stops at and below `w`, in reading order: each widget's shown
// children in reading order, one after another, so that a page scrolled
// in its area keeps its place among what lies around the area.
void collect(QWidget* w, QList<QWidget*>& out)
{
    if (is_stop(w) && !out.contains(w))
        out << w;
    QList<QWidget*> kids;
    for (QObject* o : w->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow() && c->isVisible())
            kids << c;
    reading_order(kids);
    for (QWidget* c : std::as_const(kids))
        collect(c, out);
}

}  // namespace

QList<QWidget*> stops(const QList<QWidget*>& scopes)
{
    QList<QWidget*> out;
    for (QWidget* scope : scopes)
        if (scope && scope->isVisible())
            collect(scope, out);
    return out;
}

QWidget* current(const QList<QWidget*>& stops)
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (stops.contains(w))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

bool move(const QList<QWidget*>& scopes, bool next)
{
    const QList<QWidget*> list = stops(scopes);
    if (list.isEmpty())
        return false;
    const qsizetype n = list.size();
    const qsizetype at = list.indexOf(current(list));
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : n - 1;
    else
        to = next ? (at + 1) % n : (at + n - 1) % n;
    QWidget* w = list[to];
    show_in_view(w);
    w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void show_in_view(QWidget* w)
{
    for (QWidget* p = w ? w->parentWidget() : nullptr; p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            area->ensureWidgetVisible(w, VIEW_MARGIN, VIEW_MARGIN);
}

}  // namespace focus_order
