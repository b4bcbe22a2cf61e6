#pragma once

namespace drav::platform {

// sway, Hyprland and the other wlroots desktops, from the session's environment (SWAYSOCK,
// HYPRLAND_INSTANCE_SIGNATURE, XDG_CURRENT_DESKTOP). Their X11 bridge manages X11 windows as
// tiles of their own, and they bind keys to commands rather than offer portal shortcuts.
bool isWlrootsDesktop(const char* currentDesktop, const char* swaySocket,
                      const char* hyprlandInstance);
bool isWlrootsDesktop();

}  // namespace drav::platform
