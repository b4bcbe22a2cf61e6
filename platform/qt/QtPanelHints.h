#pragma once

#include <QWindow>

namespace drav::platform {

// X11 facts about the HUD's window, asked over the toolkit's own display connection. Off X11
// (offscreen, Wayland) they do nothing and report a compositing desktop.

// A compositing manager owns _NET_WM_CM_S<screen>: clear window backgrounds show what is behind.
bool x11CompositorRunning();

// Before the window first maps: a dock on every desktop above normal windows, kept out of task
// bars and pagers and out of window cycling.
void setX11DockHints(WId window);

// The same for wlroots desktops, whose X11 bridge would tile a dock and give it the focus: an
// unmanaged notification-type window stays where we put it and never takes the keyboard (the
// window must also bypass the window manager, a flag set before the window exists).
void setX11OverlayHints(WId window);

}  // namespace drav::platform
