/*
 * Tables which mixtures of desktop list, sway socket and hyprland string make isWlrootsDesktop()
 * say yes, with null for an absent value.
 */
#include <gtest/gtest.h>

#include "platform/WaylandSession.h"

namespace drav::platform {
namespace {

TEST(WaylandSession, WlrootsDesktopsAreKnownByTheirSocketsOrTheirNameInTheDesktopList) {
    struct Case {
        const char* desktop;
        const char* swaySocket;
        const char* hyprland;
        bool wlroots;
    };
    // One sign is enough, and an empty string counts as absent. The list is matched by whole
    // colon-separated entries, so "Unity:sway" counts for its second entry.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {"GNOME", nullptr, nullptr, false},
        {"KDE", nullptr, nullptr, false},
        {"sway", nullptr, nullptr, true},
        {"ubuntu:GNOME", nullptr, nullptr, false},
        {"Unity:sway", nullptr, nullptr, true},
        {"swayfx", nullptr, nullptr, false},  // a name that merely starts alike
        {"", "/run/user/1000/sway-ipc.sock", nullptr, true},
        {"GNOME", "", "", false},
        {nullptr, nullptr, "abc123", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.desktop ? c.desktop : "(unset)"));
        EXPECT_EQ(isWlrootsDesktop(c.desktop, c.swaySocket, c.hyprland), c.wlroots);
    }
}

}  // namespace
}  // namespace drav::platform
