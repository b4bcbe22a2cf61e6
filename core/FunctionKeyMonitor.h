#pragma once

#include <functional>
#include <optional>

#include "platform/KeyMonitor.h"
#include "base/Liveness.h"

namespace drav {

// Watches the Fn key through a global and a local flags-changed monitor and reports each change
// of its state once: one onKeyDown per press, one onKeyUp per release, nothing for other
// modifiers. A press during which another key went down also reports onChord once, between the
// two. Fn is observed, never consumed. Main thread only.
class FunctionKeyMonitor {
public:
    FunctionKeyMonitor() = default;
    FunctionKeyMonitor(const FunctionKeyMonitor&) = delete;
    FunctionKeyMonitor& operator=(const FunctionKeyMonitor&) = delete;

    // Installs both monitors unless already enabled. A monitor the system does not install
    // leaves its token empty; the monitor still counts as enabled.
    void start();
    // Removes whichever monitors are installed and clears both flags. onKeyUp is not called,
    // even when Fn was down.
    void stop();

    // Set by the owner, replaced at any time.
    std::function<void()> onKeyDown = [] {};
    std::function<void()> onKeyUp = [] {};
    std::function<void()> onChord = [] {};

    bool isPressed() const { return isPressed_; }
    bool enabled() const { return enabled_; }
    const std::optional<platform::KeyMonitor::Token>& globalMonitor() const {
        return globalMonitor_;
    }
    const std::optional<platform::KeyMonitor::Token>& localMonitor() const { return localMonitor_; }

private:
    void handle(const platform::KeyMonitor::Event& event);

    std::optional<platform::KeyMonitor::Token> globalMonitor_;
    std::optional<platform::KeyMonitor::Token> localMonitor_;
    bool isPressed_ = false;
    bool chorded_ = false;  // the chord of the press in progress has been reported
    bool enabled_ = false;
    // The monitors outlive this object: their handlers do nothing once it is gone.
    platform::Liveness liveness_;
};

}  // namespace drav
