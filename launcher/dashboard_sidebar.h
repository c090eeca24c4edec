#pragma once
// What the dashboard window asks of its settings sidebar: the sidebar's
// own look when it opens and resizes, the tabs that the reading pipeline
// and the background services feed, and the update section. The Pro sidebar
// implements it; the window finds it with a cast and does without it when
// the sidebar in place is another one (the core's). The sidebar, for its
// part, never reaches the window: settings go through the store.
//
// The sidebar's tabs are built when it first opens, so the window and the
// services find them missing until then and do without them.
#include <QObject>

#include <functional>

class BurninSettingsPanel;
class ThrottlePanel;

namespace theme {
struct Theme;
}

namespace updater {
struct UpdateInfo;
}

class DashboardSidebar {
public:
    virtual ~DashboardSidebar() = default;

    // Re-skins the sidebar for the theme (the configured one when null).
    virtual void _apply_panel_theme(const theme::Theme* theme = nullptr) = 0;
    // Keeps the sidebar's accent strip full height.
    virtual void _reposition_panel_divider() = 0;

    // The Throttle tab, which every reading updates; none until it is built.
    virtual ThrottlePanel* throttle_panel() const = 0;
    // The Burn-in tab, whose signals drive the burn-in scheduler; none until
    // it is built.
    virtual BurninSettingsPanel* burnin_panel() const = 0;
    // Shows the verdict of an update check in the update banner.
    virtual void _render_update_banner(const updater::UpdateInfo& info) = 0;
    // Rewrites the "Last checked" line from the update check's cache.
    virtual void _refresh_update_status_label() = 0;

    // Runs `then` once the tabs are built: at once when they are, else
    // right after their build, while `context` lives. (This default is for
    // a sidebar built whole from the start.)
    virtual void when_built(QObject* context, std::function<void()> then)
    {
        (void)context;
        then();
    }
};
