#pragma once
// What the dashboard window asks of its settings sidebar: the theme code
// that dresses the whole dashboard and the sidebar itself. The Pro sidebar
// implements it; the window finds it with a cast and does without it when
// the sidebar in place is another one (the core's).
#include <QString>

#include <optional>

namespace theme {
struct Theme;
}

class DashboardSidebar {
public:
    virtual ~DashboardSidebar() = default;

    // Applies the named theme (the configured one when absent) to the
    // dashboard and then to the sidebar.
    virtual void _apply_theme_accent(const std::optional<QString>& theme_name = std::nullopt) = 0;
    // Re-skins the sidebar for the theme (the configured one when null).
    virtual void _apply_panel_theme(const theme::Theme* theme = nullptr) = 0;
    // Keeps the sidebar's accent strip full height.
    virtual void _reposition_panel_divider() = 0;
};
