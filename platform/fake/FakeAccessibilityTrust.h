#pragma once

#include <atomic>

#include "platform/AccessibilityTrust.h"

namespace drav::platform {

// Trusted unless a test says otherwise; counts the prompts asked for.
class FakeAccessibilityTrust : public AccessibilityTrust {
public:
    bool isProcessTrusted() const override { return trusted_; }
    bool isProcessTrustedWithPrompt() override {
        ++promptCount_;
        return trusted_;
    }

    void setTrusted(bool trusted) { trusted_ = trusted; }
    int promptCount() const { return promptCount_; }

private:
    std::atomic<bool> trusted_{true};
    std::atomic<int> promptCount_{0};
};

}  // namespace drav::platform
