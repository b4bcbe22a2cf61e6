#pragma once

#include <poll.h>

#include <atomic>

// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace drav::test {

// The event loop of a stand-in X program on a thread of its own: hands every event of its
// connection to `handle` until `stop` is set, looking at least every 20 ms.
template <class Handle>
void serveXEvents(Display* display, const std::atomic<bool>& stop, Handle handle) {
    while (!stop) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 20);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }
}

}  // namespace drav::test
