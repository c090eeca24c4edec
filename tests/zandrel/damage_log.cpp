// Records what the programs on an X display repaint: every rectangle the X
// server sees drawn into a top-level window (the DAMAGE extension, raw
// rectangles), with the server's time stamp, in screen coordinates. Not a
// test: scripts/measure-cpu.sh --floor pipes the dashboard's damage through
// it into bench_floor, which repaints the same rectangles on another display
// as they come.
//
//   DISPLAY=:n build/tests/damage_log OUT [seconds]
//
// Writes one line per rectangle, "ms x y w h", ms the server's time in
// milliseconds, to the file OUT or, with "-", to standard output, each batch
// of events as it arrives; runs for the given seconds (default: until
// killed).
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

namespace {

volatile sig_atomic_t g_stop = 0;

void on_signal(int)
{
    g_stop = 1;
}

struct Watched {
    xcb_damage_damage_t damage = 0;
    int x = 0, y = 0;
};

double now_s()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: damage_log OUT [seconds]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0;
    const bool to_stdout = std::string_view(argv[1]) == "-";
    FILE* out = to_stdout ? stdout : std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "damage_log: cannot open the display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) {
        std::fprintf(stderr, "damage_log: no DAMAGE extension\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);

    std::map<xcb_window_t, Watched> watched;
    auto watch = [&](xcb_window_t w) {
        if (watched.count(w))
            return;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
        if (!g)
            return;
        Watched entry;
        entry.damage = xcb_generate_id(c);
        entry.x = g->x;
        entry.y = g->y;
        xcb_damage_create(c, entry.damage, w, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        watched[w] = entry;
    };
    // The windows already there, then every one that appears.
    {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        if (tree) {
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                watch(kids[i]);
        }
    }
    xcb_flush(c);

    const uint8_t damage_notify = ext->first_event + XCB_DAMAGE_NOTIFY;
    const double end = seconds > 0 ? now_s() + seconds : 0;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    long long rects = 0;
    while (!g_stop && (end == 0 || now_s() < end)) {
        const long long before = rects;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == damage_notify) {
                auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                auto it = watched.find(d->drawable);
                const int ox = it != watched.end() ? it->second.x : 0;
                const int oy = it != watched.end() ? it->second.y : 0;
                std::fprintf(out, "%u %d %d %u %u\n", unsigned(d->timestamp), d->area.x + ox, d->area.y + oy,
                             unsigned(d->area.width), unsigned(d->area.height));
                ++rects;
            } else if (type == XCB_CREATE_NOTIFY) {
                watch(reinterpret_cast<xcb_create_notify_event_t*>(e)->window);
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                auto* cn = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                auto it = watched.find(cn->window);
                if (it != watched.end()) {
                    it->second.x = cn->x;
                    it->second.y = cn->y;
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                watched.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
            }
            std::free(e);
        }
        if (rects != before)
            std::fflush(out);  // a reader follows it live
        xcb_flush(c);
        if (xcb_connection_has_error(c))
            break;
        poll(&pfd, 1, 100);
    }
    if (!to_stdout)
        std::fclose(out);
    std::fprintf(stderr, "damage_log: %lld rectangles\n", rects);
    xcb_disconnect(c);
    return 0;
}
