/*
 * Brings a window forward by asking the window manager through client messages sent to the root
 * window; the window itself is not changed here. The two desktop numbers are read first, and they
 * decide whether a move is asked for before the activation. Both messages go out without waiting
 * for an answer.
 */
#include "platform/x11/X11WindowActivation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>

namespace drav::platform {

namespace {

// Our requests answer a user's own act (a menu item, a new start), as a task bar's do: window
// managers that refuse an application's request to take the focus grant this one.
constexpr long fromTheUser = 2;
constexpr unsigned long onEveryDesktop = 0xFFFFFFFF;

std::optional<unsigned long> cardinal(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands 32-bit items over as longs, and where long has 64 bits the value may come
        // sign-extended; the mask makes 0xFFFFFFFF compare equal to onEveryDesktop.
        if (format == 32 && count == 1)
            value = *reinterpret_cast<const unsigned long*>(data) & 0xFFFFFFFFul;
        XFree(data);
    }
    return value;
}

void sendToRoot(Display* display, Window window, const char* message, long first, long second) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

void requestBringToUser(Display* display, unsigned long window) {
    const auto current = cardinal(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP");
    const auto desktop = cardinal(display, window, "_NET_WM_DESKTOP");
    // With the user on desktop 1 and the window on 3, the window is asked to move to 1. An
    // unreadable number on either side skips the move, but not the activation.
    if (current && desktop && *desktop != *current && *desktop != onEveryDesktop)
        sendToRoot(display, window, "_NET_WM_DESKTOP", static_cast<long>(*current), fromTheUser);
    sendToRoot(display, window, "_NET_ACTIVE_WINDOW", fromTheUser, CurrentTime);
}

}  // namespace drav::platform
