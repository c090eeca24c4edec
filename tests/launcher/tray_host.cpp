// A minimal system-tray host for an X display without a desktop (not a
// test): scripts/e2e.sh runs it on its Xvfb display before the program, so
// that the program finds a tray, docks its icon there, and can be quit
// through the icon's menu as on a desktop.
//
//   DISPLAY=:99 build/tests/tray_host
//
// It takes the tray manager selection of the default screen, announces it
// on the root window, and docks every icon that asks for it into a strip
// of its own in the top-right corner of the screen. The strip lies below
// whatever maps later; the script raises it before it clicks an icon.
// Lines on stdout tell the script what happened:
//
//   tray <window>        the strip, once the selection is ours
//   dock <icon window>   an icon was docked (reparented and mapped)
//   undock <icon window> an icon went away
//
// It ends when the display closes (or by a signal). Icons are in its
// save-set, so they go back to the root window rather than die with it.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int ICON = 24;  // icon edge in pixels, and the strip's height

// Opcodes of the tray protocol, and the XEmbed messages and flags used here.
constexpr uint32_t REQUEST_DOCK = 0;
constexpr uint32_t XEMBED_EMBEDDED_NOTIFY = 0;
constexpr uint32_t XEMBED_VERSION = 0;
constexpr uint32_t XEMBED_MAPPED = 1;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const std::string& name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr), &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct Host {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t strip = XCB_WINDOW_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t opcode = XCB_ATOM_NONE;
    xcb_atom_t xembed = XCB_ATOM_NONE;
    xcb_atom_t xembed_info = XCB_ATOM_NONE;
    std::vector<xcb_window_t> icons;

    void say(const char* what, xcb_window_t w)
    {
        std::printf("%s 0x%x\n", what, unsigned(w));
        std::fflush(stdout);
    }

    // Lays the icons out right to left from the screen's right edge.
    void relayout()
    {
        const uint32_t width = uint32_t(std::max<size_t>(1, icons.size()) * ICON);
        const uint32_t geo[] = {uint32_t(screen->width_in_pixels - width), 0, width, ICON};
        xcb_configure_window(c, strip,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             geo);
        for (size_t i = 0; i < icons.size(); ++i) {
            const uint32_t at[] = {uint32_t(i * ICON), 0, ICON, ICON};
            xcb_configure_window(c, icons[i],
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 at);
        }
        xcb_flush(c);
    }

    // A server timestamp: the one of a property change on our own window.
    xcb_timestamp_t server_time()
    {
        const xcb_atom_t name = atom(c, "_ZANDREL_TRAY_HOST_TIME");
        xcb_change_property(c, XCB_PROP_MODE_APPEND, strip, name, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c);
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            const bool ours = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                              reinterpret_cast<xcb_property_notify_event_t*>(e)->atom == name;
            const xcb_timestamp_t t = ours ? reinterpret_cast<xcb_property_notify_event_t*>(e)->time : 0;
            std::free(e);
            if (ours)
                return t;
        }
        return XCB_CURRENT_TIME;
    }

    bool start(int screen_no)
    {
        strip = xcb_generate_id(c);
        const uint32_t values[] = {screen->black_pixel, 1,
                                   XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, strip, screen->root, int16_t(screen->width_in_pixels - ICON), 0,
                          ICON, ICON, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const char name[] = "tray_host";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, strip, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof name - 1, name);

        selection = atom(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screen_no));
        opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
        xembed = atom(c, "_XEMBED");
        xembed_info = atom(c, "_XEMBED_INFO");
        // Icons lie in a horizontal row, drawn with the screen's own visual.
        const uint32_t horizontal = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, strip, atom(c, "_NET_SYSTEM_TRAY_ORIENTATION"),
                            XCB_ATOM_CARDINAL, 32, 1, &horizontal);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, strip, atom(c, "_NET_SYSTEM_TRAY_VISUAL"),
                            XCB_ATOM_VISUALID, 32, 1, &screen->root_visual);

        const xcb_timestamp_t now = server_time();
        xcb_set_selection_owner(c, strip, selection, now);
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
        if (!owner || owner->owner != strip) {
            std::fprintf(stderr, "tray_host: another tray owns the selection\n");
            return false;
        }
        // Tells clients already waiting for a tray that there is one now.
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atom(c, "MANAGER");
        manager.data.data32[0] = now;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = strip;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_map_window(c, strip);
        xcb_flush(c);
        say("tray", strip);
        return true;
    }

    void dock(xcb_window_t icon)
    {
        if (std::find(icons.begin(), icons.end(), icon) != icons.end())
            return;
        // Hear of the icon's end, and keep it alive if we end first.
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(c, icon, XCB_CW_EVENT_MASK, mask);
        xcb_change_save_set(c, XCB_SET_MODE_INSERT, icon);
        xcb_reparent_window(c, icon, strip, int16_t(icons.size() * ICON), 0);
        icons.push_back(icon);
        relayout();

        xcb_client_message_event_t notify{};
        notify.response_type = XCB_CLIENT_MESSAGE;
        notify.format = 32;
        notify.window = icon;
        notify.type = xembed;
        notify.data.data32[0] = XCB_CURRENT_TIME;
        notify.data.data32[1] = XEMBED_EMBEDDED_NOTIFY;
        notify.data.data32[2] = 0;
        notify.data.data32[3] = strip;
        notify.data.data32[4] = XEMBED_VERSION;
        xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));

        if (wants_mapping(icon))
            xcb_map_window(c, icon);
        xcb_flush(c);
        say("dock", icon);
    }

    // An icon without _XEMBED_INFO is shown; one with it says so itself.
    bool wants_mapping(xcb_window_t icon)
    {
        Reply<xcb_get_property_reply_t> info(
            xcb_get_property_reply(c, xcb_get_property(c, 0, icon, xembed_info, XCB_ATOM_ANY, 0, 2), nullptr),
            &std::free);
        if (!info || info->format != 32 || xcb_get_property_value_length(info.get()) < 8)
            return true;
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(info.get()));
        return (v[1] & XEMBED_MAPPED) != 0;
    }

    void undock(xcb_window_t icon)
    {
        const auto it = std::find(icons.begin(), icons.end(), icon);
        if (it == icons.end())
            return;
        icons.erase(it);
        relayout();
        say("undock", icon);
    }

    void run()
    {
        while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
            switch (e->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == opcode && m->format == 32 && m->data.data32[1] == REQUEST_DOCK)
                    dock(m->data.data32[2]);
                break;
            }
            case XCB_DESTROY_NOTIFY:
                undock(reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window);
                break;
            case XCB_REPARENT_NOTIFY: {
                const auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
                if (r->parent != strip)
                    undock(r->window);
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                // An icon shows or hides itself through its _XEMBED_INFO.
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if (p->atom == xembed_info && std::find(icons.begin(), icons.end(), p->window) != icons.end()) {
                    if (wants_mapping(p->window))
                        xcb_map_window(c, p->window);
                    else
                        xcb_unmap_window(c, p->window);
                    xcb_flush(c);
                }
                break;
            }
            case XCB_SELECTION_CLEAR:
                std::fprintf(stderr, "tray_host: the tray selection was taken over\n");
                std::free(e);
                return;
            default:
                break;
            }
            std::free(e);
        }
    }
};

}  // namespace

int main()
{
    int screen_no = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "tray_host: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no && it.rem; ++i)
        xcb_screen_next(&it);
    Host host;
    host.c = c;
    host.screen = it.data;
    if (!host.start(screen_no)) {
        xcb_disconnect(c);
        return 1;
    }
    host.run();
    xcb_disconnect(c);
    return 0;
}
