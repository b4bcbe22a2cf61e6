/*
 * Sets window-manager hints in two ways, depending on who owns the window's state. Before mapping,
 * the properties are written directly, with the state list read, edited and written back as a
 * whole. After mapping, a client message to the root window asks for the same two skip states, and
 * the change is left to the window manager.
 */
#include "platform/x11/X11WindowHints.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace drav::platform {

void writeWindowHints(Display* display, unsigned long window, const X11WindowHints& hints) {
    {
        const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
        const Atom skipTaskbar = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
        const Atom skipPager = XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False);

        std::vector<long> atoms;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, state, 0, 1024, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            // Format 32 items arrive as an array of long whatever the width of long, so count is a
            // number of longs, not of bytes. A missing property leaves the list empty.
            if (format == 32) {
                const auto* values = reinterpret_cast<const long*>(data);
                atoms.assign(values, values + count);
            }
            XFree(data);
        }
        // Both atoms are dropped first, so repeated calls do not list them twice, and a call with
        // skipTaskbar false takes them off.
        std::erase_if(atoms, [&](long atom) {
            return static_cast<Atom>(atom) == skipTaskbar || static_cast<Atom>(atom) == skipPager;
        });
        if (hints.skipTaskbar) {
            atoms.push_back(static_cast<long>(skipTaskbar));
            atoms.push_back(static_cast<long>(skipPager));
        }
        XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));

        const Atom variant = XInternAtom(display, "_GTK_THEME_VARIANT", False);
        if (hints.darkFrame) {
            const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
            const char dark[] = "dark";
            // The length 4 leaves out the terminating NUL, which is not part of the property's
            // text.
            XChangeProperty(display, window, variant, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(dark), 4);
        } else {
            XDeleteProperty(display, window, variant);
        }
    }
}

void requestSkipTaskbar(Display* display, unsigned long window, bool skip) {
    constexpr long remove = 0, add = 1, fromAnApplication = 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = skip ? add : remove;
    // One message can carry two states, so both are requested together.
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    event.xclient.data.l[2] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False));
    event.xclient.data.l[3] = fromAnApplication;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace drav::platform
