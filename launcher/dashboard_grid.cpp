/*
 * Places the dashboard's widgets in the cells that dashboard_layout::arrange computes.
 * set_widget() fills one slot per cell, and set_sizes() and set_corner() store the inputs of the
 * rule. setGeometry() then asks _still_fits() whether the stored arrangement can stay; if not, it
 * measures the panels through needs() and arranges anew. _layout and the content size it was made
 * for, _arranged_for, belong together, and clearing the size forces a new arrangement.
 */
#include "launcher/dashboard_grid.h"

#include "launcher/panel_labels.h"

#include <QDebug>
#include <QLayoutItem>
#include <QWidget>

#include <algorithm>

using dashboard_layout::Item;
using dashboard_layout::ITEM_COUNT;
using dashboard_layout::PANEL_COUNT;

namespace {

// A widget's height at width `w`: what its wrapped text takes there, else
// its smallest height.
int widget_height_for(QWidget* w, int width)
{
    // The style sheet's fonts and padding must be in force before the size hints are read, or the
    // height is that of an unstyled widget.
    w->ensurePolished();
    const int least = std::max(w->minimumSizeHint().height(), w->minimumHeight());
    // A name may shorten to its one line; other wrapped texts need all theirs.
    if (w->hasHeightForWidth() && !qobject_cast<ElidingLabel*>(w))
        return std::max(least, w->heightForWidth(width));
    return least;
}

}  // namespace

DashboardGrid::DashboardGrid(QWidget* parent) : QLayout(parent) {}

DashboardGrid::~DashboardGrid()
{
    // The layout owns its items, not the widgets in them; those belong to their parent widget.
    for (QLayoutItem*& item : _items) {
        delete item;
        item = nullptr;
    }
}

void DashboardGrid::set_widget(Item item, QWidget* widget)
{
    QLayoutItem*& slot = _items[static_cast<std::size_t>(item)];
    // Deletes only the item: the widget that was in the cell lives on as a child of its parent.
    delete slot;
    slot = nullptr;
    if (widget) {
        // Gives the widget the layout's parent widget and takes it out of a layout it was in
        // before.
        addChildWidget(widget);
        slot = new QWidgetItem(widget);
    }
    invalidate();
}

QWidget* DashboardGrid::widget_at(Item item) const
{
    const QLayoutItem* slot = _items[static_cast<std::size_t>(item)];
    return slot ? slot->widget() : nullptr;
}

void DashboardGrid::set_sizes(int gauge_min, int gauge_floor, int spacing, int min_spacing)
{
    _sizes.gauge_min = gauge_min;
    _sizes.gauge_floor = gauge_floor;
    _sizes.spacing = spacing;
    _sizes.min_spacing = min_spacing;
    setSpacing(spacing);
    // An invalid size differs from a real content size, so the next setGeometry() arranges anew
    // even when the area has not changed.
    _arranged_for = QSize();
    invalidate();
}

void DashboardGrid::set_corner(QSize corner, int title_clearance)
{
    _sizes.corner = corner;
    _title_clearance = title_clearance;
    _arranged_for = QSize();
    invalidate();
}

int DashboardGrid::panel_min_width(const QWidget* panel)
{
    if (QLayout* l = panel->layout())
        return l->minimumSize().width();
    return panel->minimumSizeHint().width();
}

// Adds the heights up, so it suits a panel whose layout stacks its items from top to bottom. With
// margins of 10 and 10, items of 20, 30 and 40 and a spacing of 5, the result is 20 + 90 + 2 * 5 =
// 120.
int DashboardGrid::panel_height_for(const QWidget* panel, int w)
{
    QLayout* l = panel->layout();
    if (!l)
        return panel->minimumSizeHint().height();
    const QMargins m = l->contentsMargins();
    const int inner = w - m.left() - m.right();
    int h = m.top() + m.bottom();
    int shown = 0;
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem* item = l->itemAt(i);
        if (QWidget* c = item->widget()) {
            // A hidden widget takes neither height nor a gap.
            if (c->isHidden())
                continue;
            h += widget_height_for(c, inner);
        } else if (QLayout* sub = item->layout()) {
            h += sub->hasHeightForWidth() ? sub->totalHeightForWidth(inner) : sub->totalMinimumSize().height();
        } else {
            continue;  // a stretch: no height, and no spacing beside it
        }
        ++shown;
    }
    // An unset spacing is negative and counts as no gap.
    const int gap = l->spacing() > 0 ? l->spacing() : 0;
    return h + gap * std::max(0, shown - 1);
}

dashboard_layout::Needs DashboardGrid::needs() const
{
    // Starts from the stored gauge sizes, gaps and corner. A cell with no panel, or with a hidden
    // one, keeps the default need and so asks for no measured height.
    dashboard_layout::Needs n = _sizes;
    for (int i = 0; i < PANEL_COUNT; ++i) {
        const QWidget* panel = widget_at(static_cast<Item>(i));
        if (!panel || panel->isHidden())
            continue;
        const int least = panel_min_width(panel);
        int in_corner = least;
        // Under the corner its header row is wider by the title's clearance
        // where the title's first word is its longest piece.
        const auto* title = panel->findChild<SectionTitle*>();
        const QWidget* row = title ? title->parentWidget() : nullptr;
        if (row && row->layout() && panel->layout()) {
            const QMargins m = panel->layout()->contentsMargins();
            // Swaps the title's plain minimum in the row's width for its minimum with the
            // clearance. With a row of 120 and title minimums of 50 and 80, the header needs 150;
            // margins of 8 and 8 make it 166, which replaces a smaller `least`.
            const int header = row->layout()->minimumSize().width() - title->minimum_width(0)
                               + title->minimum_width(_title_clearance);
            in_corner = std::max(least, header + m.left() + m.right());
        }
        // The function holds a bare pointer to the panel and measures when called, so the result
        // must not outlive the panels.
        n.panels[static_cast<std::size_t>(i)] = {least, [panel](int w) { return panel_height_for(panel, w); },
                                                 in_corner};
    }
    return n;
}

bool DashboardGrid::_still_fits(QSize content) const
{
    // An arrangement that could not keep the panels whole is tried again each time, as shorter
    // texts may now fit.
    if (content != _arranged_for || !_layout.whole)
        return false;
    const dashboard_layout::Needs n = needs();
    for (int i = 0; i < PANEL_COUNT; ++i) {
        const QRect cell = _layout.cells[static_cast<std::size_t>(i)];
        const dashboard_layout::PanelNeed& need = n.panels[static_cast<std::size_t>(i)];
        // The panel in the corner is held to its wider minimum, the same test the layout rule
        // applies.
        const int least =
            _layout.corner_panel == static_cast<Item>(i) ? std::max(need.min_width, need.corner_min_width) : need.min_width;
        if (cell.width() < least || (need.height_for && cell.height() < need.height_for(cell.width())))
            return false;
    }
    return true;
}

void DashboardGrid::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect content = rect.marginsRemoved(contentsMargins());
    // Texts change every second: the same size keeps its arrangement while
    // every panel still fits it.
    if (!_still_fits(content.size())) {
        _layout = dashboard_layout::arrange(content.size(), needs());
        _arranged_for = content.size();
        // Only the panel under the window's buttons keeps its title clear
        // of them.
        for (int i = 0; i < PANEL_COUNT; ++i)
            if (QWidget* panel = widget_at(static_cast<Item>(i)))
                if (auto* title = panel->findChild<SectionTitle*>())
                    title->set_first_line_clearance(_layout.corner_panel == static_cast<Item>(i) ? _title_clearance
                                                                                                : 0);
    }
    // Runs even when the arrangement is kept, since the area may have moved. Cells count from the
    // content's top left corner: with the content at (12, 12), a cell at (0, 0) lands on (12, 12).
    for (int i = 0; i < ITEM_COUNT; ++i) {
        if (QLayoutItem* item = _items[static_cast<std::size_t>(i)])
            item->setGeometry(_layout.cells[static_cast<std::size_t>(i)].translated(content.topLeft()));
    }
}

void DashboardGrid::addItem(QLayoutItem* item)
{
    // Cells are filled through set_widget; anything else has no place.
    delete item;
}

int DashboardGrid::count() const
{
    return static_cast<int>(std::count_if(_items.begin(), _items.end(), [](QLayoutItem* i) { return i; }));
}

// The index counts filled slots and is not an Item value: with only slots 0 and 2 filled, index 1
// gives slot 2. A negative index or one past the end gives null, which is how Qt's loops over a
// layout find its end.
QLayoutItem* DashboardGrid::itemAt(int index) const
{
    for (QLayoutItem* item : _items) {
        if (!item)
            continue;
        if (index-- == 0)
            return item;
    }
    return nullptr;
}

QLayoutItem* DashboardGrid::takeAt(int index)
{
    for (QLayoutItem*& item : _items) {
        if (!item)
            continue;
        // Emptying the slot passes the item to the caller, who must delete it; the items after it
        // move down by one index.
        if (index-- == 0) {
            QLayoutItem* taken = item;
            item = nullptr;
            return taken;
        }
    }
    return nullptr;
}

QSize DashboardGrid::sizeHint() const
{
    // A 2 x 6 grid of gauges at their design size.
    const QMargins m = contentsMargins();
    // The first column is one and a half gauges wide and the other five one each, 13 halves in
    // all. With gauges of 100, a spacing of 10 and no margins this gives 700 x 210. Multiplying
    // before halving keeps the odd pixel until the end.
    return QSize(13 * _sizes.gauge_min / 2 + 5 * _sizes.spacing + m.left() + m.right(),
                 2 * _sizes.gauge_min + _sizes.spacing + m.top() + m.bottom());
}

QSize DashboardGrid::minimumSize() const
{
    // The rule fits the cells into whatever the window gives: the window
    // follows its panel, not the other way round.
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

Qt::Orientations DashboardGrid::expandingDirections() const
{
    return Qt::Horizontal | Qt::Vertical;
}
