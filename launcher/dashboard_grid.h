#pragma once
// The dashboard's layout: the twelve cells placed by the layout rule
// (dashboard_layout) at every size the gauge area takes.
//
// A QLayout on the gauge area. At each new geometry it measures what the
// panels need (the width of their widest line, the height their texts take
// at a width), arranges the cells for the content (the area less the
// contents margins) and gives each widget its cell. At the same size it
// keeps the arrangement while every panel still fits it. Gauges take the
// size their cell gives them, from the rule's floor up.
#include "launcher/dashboard_layout.h"

#include <QLayout>
#include <QRect>

#include <array>

class DashboardGrid : public QLayout {
    Q_OBJECT
public:
    explicit DashboardGrid(QWidget* parent = nullptr);
    ~DashboardGrid() override;

    // The widget of a cell (a panel, or a gauge's cell); none leaves the
    // cell empty.
    void set_widget(dashboard_layout::Item item, QWidget* widget);
    QWidget* widget_at(dashboard_layout::Item item) const;

    // The gauge sizes and gaps the rule works with (see Needs); the gap is
    // also QLayout::spacing().
    void set_sizes(int gauge_min, int gauge_floor, int spacing, int min_spacing);
    // Kept free at the top right of the content; the panel the rule puts
    // there keeps its title's first line `title_clearance` pixels clear of
    // its right edge.
    void set_corner(QSize corner, int title_clearance);

    // What the panels need now, measured from their widgets.
    dashboard_layout::Needs needs() const;
    // The arrangement in force (empty before the first geometry).
    const dashboard_layout::Layout& arrangement() const { return _layout; }

    // QLayout
    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The panel's height at width `w`: its margins, spacing and visible
    // items, each at the height its text takes at that width.
    static int panel_height_for(const QWidget* panel, int w);
    static int panel_min_width(const QWidget* panel);
    bool _still_fits(QSize content) const;

    std::array<QLayoutItem*, dashboard_layout::ITEM_COUNT> _items{};
    dashboard_layout::Needs _sizes;
    dashboard_layout::Layout _layout;
    QSize _arranged_for;
    int _title_clearance = 0;
};
