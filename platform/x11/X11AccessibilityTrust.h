#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/AccessibilityTrust.h"

namespace drav::platform {

class X11Session;

// Trusted when synthetic keys reach other programs: an X display with XTEST, outside a Wayland
// session (there they would reach X clients only). Nothing on the desktop can grant more, so a
// prompt request is only counted and logged; the settings show the state.
class X11AccessibilityTrust : public AccessibilityTrust {
public:
    X11AccessibilityTrust(std::shared_ptr<X11Session> session, bool waylandSession);

    // From XDG_SESSION_TYPE and WAYLAND_DISPLAY.
    static bool isWaylandSession();
    static bool isWaylandSession(const char* sessionType, const char* waylandDisplay);

    bool isProcessTrusted() const override;
    bool isProcessTrustedWithPrompt() override;
    int promptRequestCount() const { return promptRequests_; }

private:
    // Why synthetic keys cannot be posted; empty when they can.
    std::string obstacle() const;

    std::shared_ptr<X11Session> session_;
    bool waylandSession_;
    std::atomic<int> promptRequests_{0};
};

}  // namespace drav::platform
