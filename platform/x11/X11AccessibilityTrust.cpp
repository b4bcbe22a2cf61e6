/*
 * Tells whether synthetic keys can reach other programs by naming the first obstacle found; both
 * trust queries ask again on each call.
 */
#include "platform/x11/X11AccessibilityTrust.h"

#include <cstdlib>
#include <string_view>

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/x11/X11Session.h"

namespace drav::platform {

X11AccessibilityTrust::X11AccessibilityTrust(std::shared_ptr<X11Session> session,
                                             bool waylandSession)
    : session_(std::move(session)), waylandSession_(waylandSession) {}

bool X11AccessibilityTrust::isWaylandSession() {
    return isWaylandSession(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
}

// Either sign is enough: type "x11" with display "wayland-0" still counts as Wayland. A null or
// empty display name counts as unset.
bool X11AccessibilityTrust::isWaylandSession(const char* sessionType, const char* waylandDisplay) {
    if (sessionType && std::string_view(sessionType) == "wayland") return true;
    return waylandDisplay && *waylandDisplay;
}

// The Wayland test comes first because XWayland can offer a display with XTEST, which would pass
// both later tests.
std::string X11AccessibilityTrust::obstacle() const {
    if (waylandSession_) return "a Wayland session lets synthetic keys reach X programs only";
    if (!session_->isAvailable()) return "no X display";
    if (!session_->hasXTest()) return "the X server has no XTEST extension";
    return {};
}

bool X11AccessibilityTrust::isProcessTrusted() const {
    return obstacle().empty();
}

bool X11AccessibilityTrust::isProcessTrustedWithPrompt() {
    ++promptRequests_;
    const std::string why = obstacle();
    log().info(why.empty() ? "AccessibilityTrust: prompt requested; already trusted"
                           : "AccessibilityTrust: prompt requested; cannot paste: " + why);
    return why.empty();
}

}  // namespace drav::platform
