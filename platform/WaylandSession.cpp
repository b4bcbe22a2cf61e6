#include "platform/WaylandSession.h"

#include <cstdlib>
#include <string_view>

namespace drav::platform {

bool isWlrootsDesktop(const char* currentDesktop, const char* swaySocket,
                      const char* hyprlandInstance) {
    if ((swaySocket && *swaySocket) || (hyprlandInstance && *hyprlandInstance)) return true;
    if (!currentDesktop) return false;
    // XDG_CURRENT_DESKTOP is a colon-separated list.
    std::string_view list(currentDesktop);
    while (!list.empty()) {
        const auto end = list.find(':');
        const auto name = list.substr(0, end);
        for (const std::string_view known :
             {"sway", "Hyprland", "wlroots", "river", "Wayfire", "labwc", "niri"})
            if (name == known) return true;
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return false;
}

bool isWlrootsDesktop() {
    return isWlrootsDesktop(std::getenv("XDG_CURRENT_DESKTOP"), std::getenv("SWAYSOCK"),
                            std::getenv("HYPRLAND_INSTANCE_SIGNATURE"));
}

}  // namespace drav::platform
