// Asks a top-level window the desktop's liveness question (_NET_WM_PING) every 100 ms until the
// window goes away, as a window manager does before it offers to end a program, and reports the
// answers:
//   net_wm_ping_probe TITLE [SECONDS_TO_SHOW]
//   pings 58 answered 58 late 0 longest 3 ms first 1766050000123 last 1766050005923
// (first and last: when the first and the last ping went out, in milliseconds since the epoch).
// A client answers by sending the message on to the root window, so the probe watches the root;
// no window manager may run. Exit code 0 when every ping was answered within a
// second, 1 when one was not, 2 when the window never showed (within SECONDS_TO_SHOW, default 20).
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr Milliseconds PingInterval{100};
constexpr Milliseconds AnswerBound{1000};
// A safety net only: the flasher's window goes away long before.
constexpr Milliseconds LongestWatch{120000};

struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

long long wallClockMs() {
    return std::chrono::duration_cast<Milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string textProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

bool viewable(xcb_connection_t* connection, xcb_window_t window) {
    const Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The shown child of the root whose title is `title`; without a window manager the program's
// top-level windows are the root's own children.
xcb_window_t findWindow(xcb_connection_t* connection, xcb_window_t root, const std::string& title,
                        xcb_atom_t netWmName) {
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) {
        return XCB_WINDOW_NONE;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t child = children[i];
        if ((textProperty(connection, child, netWmName) == title ||
             textProperty(connection, child, XCB_ATOM_WM_NAME) == title) &&
            viewable(connection, child)) {
            return child;
        }
    }
    return XCB_WINDOW_NONE;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: net_wm_ping_probe TITLE [SECONDS_TO_SHOW]\n");
        return 2;
    }
    const std::string title = argv[1];
    const Milliseconds showBound{argc == 3 ? std::atoi(argv[2]) * 1000 : 20000};

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    const xcb_atom_t netWmName = atom(connection, "_NET_WM_NAME");

    // The window's own end arrives as the root's substructure event; the answers come with the
    // masks that a client names for them, which Qt has named differently over its versions (its
    // structure or its substructure), so the probe listens to both.
    const std::uint32_t rootEvents =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootEvents);
    xcb_flush(connection);

    xcb_window_t window = XCB_WINDOW_NONE;
    const Clock::time_point showDeadline = Clock::now() + showBound;
    while ((window = findWindow(connection, root, title, netWmName)) == XCB_WINDOW_NONE) {
        if (Clock::now() > showDeadline) {
            std::fprintf(stderr, "no window titled %s showed\n", title.c_str());
            return 2;
        }
        std::this_thread::sleep_for(Milliseconds(50));
    }

    std::map<std::uint32_t, Clock::time_point> pending;
    std::uint32_t serial = 0;
    int answered = 0;
    int late = 0;
    Milliseconds longest{0};
    long long firstMs = 0;
    long long lastMs = 0;
    bool gone = false;
    const Clock::time_point watchEnd = Clock::now() + LongestWatch;
    Clock::time_point nextPing = Clock::now();

    while (!gone && Clock::now() < watchEnd) {
        const Clock::time_point now = Clock::now();
        if (now >= nextPing) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = ++serial;
            message.data.data32[2] = window;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&message));
            xcb_flush(connection);
            pending[serial] = now;
            lastMs = wallClockMs();
            firstMs = firstMs == 0 ? lastMs : firstMs;
            nextPing = now + PingInterval;
        }
        for (const auto& [id, sent] : pending) {
            if (now - sent > AnswerBound) {
                ++late;
                longest = std::max(longest, std::chrono::duration_cast<Milliseconds>(now - sent));
                std::fprintf(stderr, "ping %u unanswered after %lld ms\n", id,
                             static_cast<long long>(AnswerBound.count()));
            }
        }
        std::erase_if(pending,
                      [now](const auto& entry) { return now - entry.second > AnswerBound; });

        pollfd in{xcb_get_file_descriptor(connection), POLLIN, 0};
        const auto wait = std::chrono::ceil<Milliseconds>(nextPing - Clock::now()).count();
        poll(&in, 1, static_cast<int>(std::max<long long>(wait, 0)));
        while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* answer =
                    reinterpret_cast<const xcb_client_message_event_t*>(event.get());
                const auto found = pending.find(answer->data.data32[1]);
                if (answer->window == root && answer->type == protocols &&
                    answer->data.data32[0] == ping && answer->data.data32[2] == window &&
                    found != pending.end()) {
                    ++answered;
                    longest = std::max(longest, std::chrono::duration_cast<Milliseconds>(
                                                    Clock::now() - found->second));
                    pending.erase(found);
                }
            } else if (type == XCB_UNMAP_NOTIFY) {
                gone = gone ||
                       reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get())->window ==
                           window;
            } else if (type == XCB_DESTROY_NOTIFY) {
                gone = gone ||
                       reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window ==
                           window;
            }
        }
        if (xcb_connection_has_error(connection) != 0) {
            std::fprintf(stderr, "the display went away\n");
            return 1;
        }
    }
    xcb_disconnect(connection);
    std::printf("pings %u answered %d late %d longest %lld ms first %lld last %lld\n", serial,
                answered, late, static_cast<long long>(longest.count()), firstMs, lastMs);
    return late == 0 && gone ? 0 : 1;
}
