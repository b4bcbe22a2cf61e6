#pragma once

namespace drav::platform {

// Whether this program may post key events into other programs.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isProcessTrusted() const = 0;
    // The same answer, and asks for the prompt that leads the user to grant the trust.
    virtual bool isProcessTrustedWithPrompt() = 0;
};

}  // namespace drav::platform
