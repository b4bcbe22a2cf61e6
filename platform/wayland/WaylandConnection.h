#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_data_control_manager_v1;
class QSocketNotifier;

namespace drav::platform {

// Our own connection to the Wayland compositor, beside Qt's (our windows stay on XWayland): the
// seat and the two globals wlroots compositors offer for keys and the clipboard. Main thread
// only; the compositor's events are dispatched there, from the Qt loop once watch() ran, or by
// dispatch() in code that runs no loop. A thread with an event queue of its own may read the
// socket too (libwayland's prepare/read protocol); it then has the main thread dispatchPending().
class WaylandConnection {
public:
    // Connects to `name` (a socket name or an absolute path); none means WAYLAND_DISPLAY.
    explicit WaylandConnection(const char* name = nullptr);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // A compositor answered and the connection has not broken since.
    bool isAvailable() const;
    // Why it is not available; empty when it is.
    const std::string& problem() const { return problem_; }

    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager() const { return keyboards_; }
    zwlr_data_control_manager_v1* dataControlManager() const { return dataControl_; }

    // Sends the queued requests; false when the connection broke.
    bool flush();
    // Waits up to `wait` for the compositor's events and dispatches what came.
    bool dispatch(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Sends the queued requests and dispatches everything the compositor answers to them.
    bool roundtrip();
    // Dispatches the events another thread read for us.
    bool dispatchPending();
    // Dispatches the compositor's events from the Qt loop from now on.
    void watch();

private:
    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name,
                         const char* interface, std::uint32_t version);
    static void onGlobalRemoved(void* data, wl_registry* registry, std::uint32_t name);
    void noteBroken();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards_ = nullptr;
    zwlr_data_control_manager_v1* dataControl_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string problem_;
};

}  // namespace drav::platform
