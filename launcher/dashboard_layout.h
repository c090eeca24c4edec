#pragma once
// Where the dashboard's twelve cells go, as one rule over the size of the
// panel it is shown on.
//
// The dashboard holds four panels (CPU and GPU identity, network, RAM) and
// eight gauges. On a landscape panel wide enough for it they form the 2 × 6
// grid: the CPU row above the GPU row, the network and RAM panels at the top
// right. Where that grid would squeeze a gauge below its size or a panel
// below what its texts need, the same cells reflow into another shape
// (three rows of four, the panels above two rows of gauges or in a column
// beside them, the panels in pairs above three or two columns of gauges in
// portrait) with narrower gaps if need be, rather than shrink below
// legibility.
//
// The rule: the shapes are tried in order of preference, each with the
// theme's gap first and then narrower ones, and the first whose gauges reach
// their design size while every panel gets what its texts need is taken.
// When none does, the one with the largest gauges among those that still
// keep every text whole is taken; when no shape keeps the texts whole (a
// window far smaller than any panel), the one with the largest gauges.
//
// Pure functions: the window measures what its panels need and applies the
// rectangles.
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace dashboard_layout {

enum class Item {
    CpuPanel,
    GpuPanel,
    NetPanel,
    RamPanel,
    CpuTemp,
    CpuUsage,
    CpuFan,
    GpuTemp,
    GpuUsage,
    GpuFan,
    Vram,
    RamUsage,
};
inline constexpr int ITEM_COUNT = 12;
inline constexpr int PANEL_COUNT = 4;  // the items before CpuTemp

inline constexpr bool is_gauge(Item item)
{
    return static_cast<int>(item) >= PANEL_COUNT;
}

// What one panel needs to show its texts whole: at least `min_width`, and
// at a width w at least `height_for(w)` (texts that wrap grow taller as the
// panel narrows).
struct PanelNeed {
    int min_width = 0;
    std::function<int(int width)> height_for;  // none: no height needed
    // At least this wide where it lies under the corner (its title's first
    // line then keeps clear of the window's buttons).
    int corner_min_width = 0;
};

struct Needs {
    int gauge_min = 150;   // the side gauges are meant to have
    int gauge_floor = 0;   // the smallest side at which a gauge's texts fit
    int spacing = 28;      // the gap between cells where there is room
    int min_spacing = 8;   // the narrowest gap
    std::array<PanelNeed, PANEL_COUNT> panels;  // in Item order
    // Kept free at the content's top right corner (the window's buttons
    // lie there): a gauge never reaches into it; a panel there keeps its
    // title clear of it by itself.
    QSize corner;
};

struct Layout {
    QString shape;  // "2x6", "3x4", "panels-top", ...
    int spacing = 0;
    std::array<QRect, ITEM_COUNT> cells{};  // in Item order, in the content's coordinates
    // Every panel gets what it needs and every gauge at least the floor.
    bool whole = false;

    QRect cell(Item item) const { return cells[static_cast<std::size_t>(item)]; }
    // The panel whose cell holds the content's top right corner, if a
    // panel does.
    std::optional<Item> corner_panel;
    // The side of the smallest gauge (a gauge is square: the shorter side
    // of its cell).
    int gauge_side() const;
};

// The layout for a content area of this size.
Layout arrange(QSize content, const Needs& needs);

// Every shape the rule knows, laid out in `content` with `spacing`: what
// arrange() chooses from.
std::vector<Layout> candidates(QSize content, const Needs& needs, int spacing);

// The gaps arrange() tries, widest first: the theme's, then narrower ones
// down to the narrowest.
std::vector<int> spacings(const Needs& needs);

}  // namespace dashboard_layout
