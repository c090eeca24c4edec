// Opens the settings sidebar of the running program (not a test).
// scripts/screenshot-sidebar.sh runs it on the Xvfb display of the program
// before it grabs the screen:
//
//   DISPLAY=:99 QT_QPA_PLATFORM=xcb build/tests/open_sidebar [tabs]
//
// It gives the program's window the keyboard focus, presses Ctrl+, (the
// sidebar's shortcut) and waits for the slide. With `tabs`, it then presses
// Tab that many times: the settings page scrolls to the field that takes
// the focus, which brings the lower sections into view. Keys go to the
// window as X events sent by this client, so no input-faking tool or
// extension is needed.
#include <QElapsedTimer>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr uint32_t KEYSYM_COMMA = 0x2c;
constexpr uint32_t KEYSYM_TAB = 0xff09;

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The largest viewable top-level window: the program's full-screen window.
std::optional<xcb_window_t> program_window(xcb_connection_t* c, xcb_window_t root)
{
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    std::optional<xcb_window_t> best;
    long best_area = 0;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr), &std::free);
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr),
                                            &std::free);
        if (!geo)
            continue;
        const long area = long(geo->width) * geo->height;
        if (area > best_area) {
            best_area = area;
            best = children[i];
        }
    }
    return best;
}

// The first key code that gives the key symbol without a modifier.
std::optional<xcb_keycode_t> keycode_of(xcb_connection_t* c, uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), uint8_t(count)), nullptr),
        &std::free);
    if (!map || map->keysyms_per_keycode == 0)
        return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k)
        if (syms[k * map->keysyms_per_keycode] == keysym)
            return xcb_keycode_t(first + k);
    return std::nullopt;
}

void send_key(xcb_connection_t* c, xcb_window_t root, xcb_window_t win, xcb_keycode_t code, uint16_t state)
{
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = type;
        ev.detail = code;
        ev.time = XCB_CURRENT_TIME;
        ev.root = root;
        ev.event = win;
        ev.child = XCB_NONE;
        ev.event_x = ev.event_y = ev.root_x = ev.root_y = 10;
        ev.state = state;
        ev.same_screen = 1;
        xcb_send_event(c, 0, win, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c);
        settle(60);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int tabs = argc > 1 ? std::atoi(argv[1]) : 0;

    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) {
        std::fprintf(stderr, "needs an X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::optional<xcb_window_t> win = program_window(c, root);
    const std::optional<xcb_keycode_t> comma = keycode_of(c, KEYSYM_COMMA);
    const std::optional<xcb_keycode_t> tab = keycode_of(c, KEYSYM_TAB);
    if (!win || !comma || !tab) {
        std::fprintf(stderr, "no program window or no key map on this display\n");
        return 1;
    }

    // The focus makes the window the active one, which its shortcuts need.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, *win, XCB_CURRENT_TIME);
    xcb_flush(c);
    settle(300);
    send_key(c, root, *win, *comma, XCB_MOD_MASK_CONTROL);
    settle(1200);  // the slide
    for (int i = 0; i < tabs; ++i)
        send_key(c, root, *win, *tab, 0);
    settle(500);
    return 0;
}
