// Watches an X display while a program starts on it and prints when its
// window first showed, when it first drew at the size of the screen and when
// it last drew (not a test; scripts/measure-startup.sh runs it). It follows
// the top-level windows as they are mapped and what is drawn into them (the
// DAMAGE extension), so it costs the X server nothing while the program
// starts. After `seconds` it reads the start time the script wrote
// (CLOCK_REALTIME nanoseconds, just before the exec) and prints, in
// milliseconds after it:
//
//   first_shown  the first top-level window mapped;
//   full_size    the first drawing into a mapped window as large as the
//                screen (the dashboard at full size);
//   final        the last drawing: from then on the screen stays as it is
//                (on a host whose values do not change, every gauge and line
//                has its first value and every glide is at rest);
//   final_area   where that last drawing went: x y width height.
//
//   DISPLAY=:99 startup_watch <seconds> <ready-file> <t0-file>
//
// It writes the ready file once it watches, so the script starts the program
// only then.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

long long now_ns()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Window {
    int width = 0;
    int height = 0;
    bool mapped = false;
    xcb_damage_damage_t damage = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: startup_watch <seconds> <ready-file> <t0-file>\n");
        return 2;
    }
    const long long until = now_ns() + static_cast<long long>(std::atof(argv[1]) * 1e9);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_watch: cannot open the display\n");
        return 1;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) {
        std::fprintf(stderr, "startup_watch: no DAMAGE extension\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    std::ofstream(argv[2]).put('\n');

    std::map<xcb_window_t, Window> windows;
    long long first_shown = 0, full_size = 0, last_drawn = 0;
    int damages = 0;
    xcb_rectangle_t last_area{0, 0, 0, 0};
    const pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (now_ns() < until) {
        pollfd p = pfd;
        ::poll(&p, 1, 20);
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const long long at = now_ns();
            const int type = ev->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                windows[e->window] = Window{e->width, e->height, false, 0};
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                Window& w = windows[e->window];
                w.width = e->width;
                w.height = e->height;
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                Window& w = windows[e->window];
                w.mapped = true;
                if (!first_shown)
                    first_shown = at;
                if (!w.damage) {
                    w.damage = xcb_generate_id(c);
                    xcb_damage_create(c, w.damage, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(c);
                }
            } else if (type == XCB_UNMAP_NOTIFY) {
                windows[reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window].mapped = false;
            } else if (type == ext->first_event + XCB_DAMAGE_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
                // Take the damage so the next drawing reports again.
                xcb_damage_subtract(c, e->damage, XCB_NONE, XCB_NONE);
                xcb_flush(c);
                ++damages;
                last_drawn = at;
                last_area = e->area;
                const Window& w = windows[e->drawable];
                if (!full_size && w.mapped && w.width >= screen->width_in_pixels
                    && w.height >= screen->height_in_pixels)
                    full_size = at;
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(c))
            break;
    }

    std::ifstream t0_file(argv[3]);
    long long t0 = 0;
    t0_file >> t0;
    auto ms = [t0](long long at) { return at ? double(at - t0) / 1e6 : -1.0; };
    std::printf("drawings %d\n", damages);
    std::printf("first_shown %.0f\n", ms(first_shown));
    std::printf("full_size %.0f\n", ms(full_size));
    std::printf("final %.0f\n", ms(last_drawn));
    std::printf("final_area %d %d %d %d\n", last_area.x, last_area.y, last_area.width, last_area.height);
    xcb_disconnect(c);
    return 0;
}
