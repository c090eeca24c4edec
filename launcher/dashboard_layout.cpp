#include "launcher/dashboard_layout.h"

#include <algorithm>
#include <numeric>

namespace dashboard_layout {

namespace {

// A shape: rows of cells written as one letter per column unit, a letter
// repeated across units or rows spanning them; and the relative widths of
// the column units. C G N R are the CPU, GPU, network and RAM panels;
// t u f the CPU temperature, usage and fan gauges, T U F the GPU's, V the
// VRAM gauge and M the RAM usage gauge.
struct Shape {
    const char* name;
    std::vector<const char*> rows;
    std::vector<int> weights;
};

// In order of preference. Each but the last resort keeps a panel in the top
// right corner, where the window's buttons lie over the content.
const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> all = {
        {"2x6", {"CtufNR", "GTUFVM"}, {3, 2, 2, 2, 2, 2}},
        {"3x4", {"CtuR", "GTUN", "fFVM"}, {3, 2, 2, 3}},
        {"panels-top", {"CGNR", "tufM", "TUFV"}, {1, 1, 1, 1}},
        {"panels-right", {"tufMC", "tufMN", "TUFVG", "TUFVR"}, {2, 2, 2, 2, 3}},
        {"portrait-3", {"CCCGGG", "NNNRRR", "ttuuff", "TTUUFF", "VVVMMM"}, {1, 1, 1, 1, 1, 1}},
        {"portrait-2", {"CG", "NR", "tu", "fT", "UF", "VM"}, {1, 1}},
    };
    return all;
}

int item_of(char letter)
{
    static const char letters[] = "CGNRtufTUFVM";
    const char* at = std::find(letters, letters + ITEM_COUNT, letter);
    return static_cast<int>(at - letters);
}

bool panel_letter(char letter)
{
    return item_of(letter) < PANEL_COUNT;
}

// `total` split into parts by weight, the remainder handed out from the
// first part on; no part is negative.
std::vector<int> split(int total, const std::vector<int>& weights)
{
    std::vector<int> out(weights.size(), 0);
    const int sum = std::accumulate(weights.begin(), weights.end(), 0);
    if (total <= 0 || sum <= 0)
        return out;
    int given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        out[i] = static_cast<int>(static_cast<long long>(total) * weights[i] / sum);
        given += out[i];
    }
    for (std::size_t i = 0; given < total; i = (i + 1) % out.size(), ++given)
        ++out[i];
    return out;
}

struct Span {
    int row0 = 1 << 20, row1 = -1, col0 = 1 << 20, col1 = -1;
};

Layout lay_out(const Shape& shape, QSize content, const Needs& needs, int spacing)
{
    Layout out;
    out.shape = QString::fromLatin1(shape.name);
    out.spacing = spacing;

    const int rows = static_cast<int>(shape.rows.size());
    const int cols = static_cast<int>(shape.weights.size());
    std::array<Span, ITEM_COUNT> spans{};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            Span& s = spans[static_cast<std::size_t>(item_of(shape.rows[static_cast<std::size_t>(r)][c]))];
            s.row0 = std::min(s.row0, r);
            s.row1 = std::max(s.row1, r);
            s.col0 = std::min(s.col0, c);
            s.col1 = std::max(s.col1, c);
        }
    }

    // Columns by weight.
    const std::vector<int> widths = split(content.width() - (cols - 1) * spacing, shape.weights);
    std::vector<int> xs(static_cast<std::size_t>(cols), 0);
    for (int c = 1; c < cols; ++c)
        xs[static_cast<std::size_t>(c)] = xs[static_cast<std::size_t>(c - 1)] + widths[static_cast<std::size_t>(c - 1)] + spacing;
    auto span_width = [&](const Span& s) {
        return xs[static_cast<std::size_t>(s.col1)] + widths[static_cast<std::size_t>(s.col1)] - xs[static_cast<std::size_t>(s.col0)];
    };

    // Rows that hold panels only are as high as their panels need; the
    // others share the rest.
    std::vector<int> heights(static_cast<std::size_t>(rows), 0);
    std::vector<bool> panel_row(static_cast<std::size_t>(rows), false);
    std::vector<bool> gauge_row(static_cast<std::size_t>(rows), false);
    int fixed = 0;
    int stretch_rows = 0;
    for (int r = 0; r < rows; ++r) {
        const char* row = shape.rows[static_cast<std::size_t>(r)];
        const bool panels = std::all_of(row, row + cols, panel_letter);
        const bool gauges = std::none_of(row, row + cols, panel_letter);
        panel_row[static_cast<std::size_t>(r)] = panels;
        gauge_row[static_cast<std::size_t>(r)] = gauges;
        if (!panels) {
            ++stretch_rows;
            continue;
        }
        int need = 0;
        for (int c = 0; c < cols; ++c) {
            const int item = item_of(row[c]);
            const PanelNeed& pn = needs.panels[static_cast<std::size_t>(item)];
            if (pn.height_for)
                need = std::max(need, pn.height_for(span_width(spans[static_cast<std::size_t>(item)])));
        }
        heights[static_cast<std::size_t>(r)] = need;
        fixed += need;
    }
    const int rest = content.height() - (rows - 1) * spacing - fixed;
    const std::vector<int> shares = split(std::max(0, rest), std::vector<int>(static_cast<std::size_t>(stretch_rows), 1));
    for (int r = 0, k = 0; r < rows; ++r)
        if (!panel_row[static_cast<std::size_t>(r)])
            heights[static_cast<std::size_t>(r)] = shares[static_cast<std::size_t>(k++)];

    // A row of gauges higher than its widest gauge cell has room to spare:
    // spread it over all rows, so the shape keeps even gaps.
    int spare = 0;
    for (int r = 0; r < rows; ++r) {
        if (!gauge_row[static_cast<std::size_t>(r)])
            continue;
        int widest = 0;
        for (int c = 0; c < cols; ++c)
            widest = std::max(widest, span_width(spans[static_cast<std::size_t>(item_of(shape.rows[static_cast<std::size_t>(r)][c]))]));
        int& h = heights[static_cast<std::size_t>(r)];
        if (h > widest) {
            spare += h - widest;
            h = widest;
        }
    }
    if (spare > 0) {
        const std::vector<int> extra = split(spare, std::vector<int>(static_cast<std::size_t>(rows), 1));
        for (int r = 0; r < rows; ++r)
            heights[static_cast<std::size_t>(r)] += extra[static_cast<std::size_t>(r)];
    }

    std::vector<int> ys(static_cast<std::size_t>(rows), 0);
    for (int r = 1; r < rows; ++r)
        ys[static_cast<std::size_t>(r)] = ys[static_cast<std::size_t>(r - 1)] + heights[static_cast<std::size_t>(r - 1)] + spacing;

    for (int i = 0; i < ITEM_COUNT; ++i) {
        const Span& s = spans[static_cast<std::size_t>(i)];
        const int h = ys[static_cast<std::size_t>(s.row1)] + heights[static_cast<std::size_t>(s.row1)] - ys[static_cast<std::size_t>(s.row0)];
        out.cells[static_cast<std::size_t>(i)] = QRect(xs[static_cast<std::size_t>(s.col0)], ys[static_cast<std::size_t>(s.row0)], span_width(s), h);
    }

    // The corner: a gauge cell reaching into it gives up the strip above
    // it or the strip beside it, whichever leaves the larger gauge.
    if (!needs.corner.isEmpty()) {
        const QRect corner(content.width() - needs.corner.width(), 0, needs.corner.width(), needs.corner.height());
        for (int i = 0; i < ITEM_COUNT; ++i) {
            QRect& c = out.cells[static_cast<std::size_t>(i)];
            if (!c.intersects(corner))
                continue;
            if (i < PANEL_COUNT) {
                out.corner_panel = static_cast<Item>(i);
                continue;
            }
            QRect below = c;
            below.setTop(corner.bottom() + 1);
            QRect beside = c;
            beside.setRight(corner.left() - 1);
            const auto side = [](const QRect& r) { return std::min(r.width(), r.height()); };
            c = side(below) >= side(beside) ? below : beside;
        }
    }

    bool whole = out.gauge_side() >= needs.gauge_floor;
    for (int i = 0; i < PANEL_COUNT && whole; ++i) {
        const QRect r = out.cells[static_cast<std::size_t>(i)];
        const PanelNeed& pn = needs.panels[static_cast<std::size_t>(i)];
        const int least = out.corner_panel == static_cast<Item>(i) ? std::max(pn.min_width, pn.corner_min_width)
                                                                  : pn.min_width;
        whole = r.width() >= least && (!pn.height_for || r.height() >= pn.height_for(r.width()));
    }
    out.whole = whole;
    return out;
}

}  // namespace

int Layout::gauge_side() const
{
    int side = 1 << 30;
    for (int i = PANEL_COUNT; i < ITEM_COUNT; ++i) {
        const QRect r = cells[static_cast<std::size_t>(i)];
        side = std::min(side, std::min(r.width(), r.height()));
    }
    return side;
}

std::vector<int> spacings(const Needs& needs)
{
    std::vector<int> out{std::max(needs.spacing, needs.min_spacing)};
    for (int s = out.back() / 2; s > needs.min_spacing; s /= 2)
        out.push_back(s);
    if (out.back() != needs.min_spacing)
        out.push_back(needs.min_spacing);
    return out;
}

std::vector<Layout> candidates(QSize content, const Needs& needs, int spacing)
{
    std::vector<Layout> out;
    for (const Shape& s : shapes())
        out.push_back(lay_out(s, content, needs, spacing));
    return out;
}

Layout arrange(QSize content, const Needs& needs)
{
    const std::vector<int> gaps = spacings(needs);
    std::vector<Layout> all;
    for (const Shape& s : shapes()) {
        for (int gap : gaps) {
            Layout l = lay_out(s, content, needs, gap);
            if (l.whole && l.gauge_side() >= needs.gauge_min)
                return l;
            all.push_back(std::move(l));
        }
    }
    // Nothing at the design size: the largest gauges that keep every text
    // whole, else the largest gauges. The first of equals wins, so wider
    // gaps and earlier shapes go first.
    const Layout* best = nullptr;
    for (const Layout& l : all)
        if (l.whole && (!best || l.gauge_side() > best->gauge_side()))
            best = &l;
    if (!best) {
        for (const Layout& l : all)
            if (!best || l.gauge_side() > best->gauge_side())
                best = &l;
    }
    return *best;
}

}  // namespace dashboard_layout
