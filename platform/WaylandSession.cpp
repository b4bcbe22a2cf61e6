/*
 * Decides from three environment values whether the desktop is a wlroots one: a non-empty sway or
 * Hyprland variable is enough, otherwise one entry of the desktop list has to equal a known name
 * exactly, case included.
 */
#include "platform/WaylandSession.h"

#include <cstdlib>
#include <string_view>

#include "base/Text.h"

namespace drav::platform {

bool isWlrootsDesktop(const char* currentDesktop, const char* swaySocket,
                      const char* hyprlandInstance) {
    if ((swaySocket && *swaySocket) || (hyprlandInstance && *hyprlandInstance)) return true;
    // getenv() gives null for an unset variable, which must not reach splitAt().
    if (!currentDesktop) return false;
    // XDG_CURRENT_DESKTOP is a colon-separated list.
    for (const auto name : splitAt(currentDesktop, ':'))
        for (const std::string_view known :
             {"sway", "Hyprland", "wlroots", "river", "Wayfire", "labwc", "niri"})
            if (name == known) return true;
    return false;
}

bool isWlrootsDesktop() {
    return isWlrootsDesktop(std::getenv("XDG_CURRENT_DESKTOP"), std::getenv("SWAYSOCK"),
                            std::getenv("HYPRLAND_INSTANCE_SIGNATURE"));
}

}  // namespace drav::platform
