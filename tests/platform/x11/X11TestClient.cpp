/*
 * Plays the other application on the test's X server, over an Xlib connection separate from the
 * session's. Windows are made and mapped first, then focused or named as active, and key events
 * sent to them are collected last. The setters sync before they return, so the server has handled
 * the change by the time a test asks the session about it.
 */
#include "tests/platform/x11/X11TestClient.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace drav::test {

// A failed open leaves a null display. The other methods use it unchecked, so tests assert
// isOpen() first.
X11TestClient::X11TestClient(const std::string& displayName)
    : display_(XOpenDisplay(displayName.c_str())) {}

X11TestClient::~X11TestClient() {
    if (display_) XCloseDisplay(display_);
}

Window X11TestClient::createWindow(const char* resName, const char* resClass, const char* title) {
    const Window window = XCreateSimpleWindow(display_, root(), 10, 10, 200, 100, 0, 0, 0);
    XClassHint hint;
    hint.res_name = const_cast<char*>(resName);
    hint.res_class = const_cast<char*>(resClass);
    XSetClassHint(display_, window, &hint);
    XStoreName(display_, window, title);
    // Events are selected before the window is mapped; the other way round, MapNotify could be
    // missed and the loop below would wait forever.
    XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window);
    XEvent event;
    do {
        // Takes only structure events out of the queue, so key events stay there for
        // waitForKeyEvents.
        XWindowEvent(display_, window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    return window;
}

void X11TestClient::focus(Window window) {
    // X refuses the focus to a window that is not viewable, which is why createWindow waits for
    // the mapping.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void X11TestClient::setActiveWindow(Window window) {
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    // Xlib expects format 32 data as an array of long, even where long has 64 bits.
    const long value = static_cast<long>(window);
    XChangeProperty(display_, root(), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
}

std::vector<XKeyEvent> X11TestClient::waitForKeyEvents(std::size_t count,
                                                       std::chrono::milliseconds limit) {
    std::vector<XKeyEvent> keys;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (keys.size() < count) {
        // Events Xlib has already read no longer show on the socket, so its queue is emptied
        // before each poll.
        while (XPending(display_) > 0 && keys.size() < count) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease) keys.push_back(event.xkey);
        }
        if (keys.size() >= count) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // At the deadline the keys gathered so far are returned, so a caller has to check the
        // size.
        if (left.count() <= 0) break;
        pollfd socket = {ConnectionNumber(display_), POLLIN, 0};
        ::poll(&socket, 1, static_cast<int>(left.count()));
    }
    return keys;
}

}  // namespace drav::test
