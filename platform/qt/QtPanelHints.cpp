/*
 * Writes window manager hints as properties straight onto an X11 window, and detects a compositor
 * by whether a selection has an owner. Each function starts from toolkitDisplay and leaves early
 * without it. The setters replace what a property held before and then flush, as Xlib may
 * otherwise keep the requests in its buffer.
 */
#include "platform/qt/QtPanelHints.h"

#include <QGuiApplication>
#include <string>

#include "platform/qt/QtX11Display.h"

// Xlib last: its macros (None, Bool, Status...) must not meet the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace drav::platform {

bool x11CompositorRunning() {
    Display* display = toolkitDisplay();
    if (!display) return true;
    // Screen 0 gives _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != 0;
}

void setX11DockHints(WId window) {
    Display* display = toolkitDisplay();
    if (!display || !window) return;
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    const auto id = static_cast<Window>(window);

    const Atom type = atom("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(display, id, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    // Written directly, which counts only until the window is mapped; after that the window
    // manager changes the state on request. The 4 below is the length of this array.
    const Atom states[] = {atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                           atom("_NET_WM_STATE_SKIP_PAGER"), atom("_NET_WM_STATE_ABOVE")};
    XChangeProperty(display, id, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 4);
    // Xlib reads format 32 data as an array of long, 8 bytes each on 64-bit Linux, so this must
    // not become a 32-bit type.
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, id, atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    XFlush(display);
}

void setX11OverlayHints(WId window) {
    Display* display = toolkitDisplay();
    if (!display || !window) return;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NOTIFICATION", False);
    XChangeProperty(display, static_cast<Window>(window),
                    XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    XFlush(display);
}

}  // namespace drav::platform
