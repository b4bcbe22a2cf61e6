#pragma once

#include <string>

struct _XDisplay;

namespace drav::platform {

// Hints for the window manager on one of our top-level windows, set before it is mapped.
struct X11WindowHints {
    bool skipTaskbar = false;  // _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER: no window-list entry
    bool darkFrame = false;    // _GTK_THEME_VARIANT "dark": a dark title bar where the WM obeys
};

// Writes the hints on `window` (an X window id) over `display`, which must be the connection
// that created the window, so the requests reach the server after its creation. Other
// _NET_WM_STATE atoms are kept. Does not flush.
void writeWindowHints(_XDisplay* display, unsigned long window, const X11WindowHints& hints);

// For a window already mapped, whose _NET_WM_STATE the window manager owns: asks it to add or
// remove the skip-taskbar and skip-pager states. Does not flush.
void requestSkipTaskbar(_XDisplay* display, unsigned long window, bool skip);

}  // namespace drav::platform
