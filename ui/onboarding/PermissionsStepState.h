#pragma once

#include <optional>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "base/Signal.h"

namespace drav {

// What the permissions step knows and asks by itself. While the step is shown it re-reads the
// Accessibility trust every second; on appearing it asks for what is missing, the microphone
// first, with short delays. Requests still waiting when the step goes die with it, and an answer
// that comes after the step went is kept but leads to no further prompt.
class PermissionsStepState {
public:
    static constexpr double trustCheckInterval = 1.0;
    static constexpr double microphoneRequestDelay = 0.3;
    static constexpr double accessibilityRequestDelay = 0.5;
    static constexpr double accessibilityAfterMicrophoneDelay = 0.4;

    // Microphone undecided; trust as the platform reports it now.
    PermissionsStepState();

    // True granted, false refused or restricted, absent while undecided or unknown.
    std::optional<bool> micGranted() const { return micGranted_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }

    void appear();
    void disappear();
    // The microphone card's button, and the automatic request.
    void requestMicrophone();
    // The Accessibility card's button, and the automatic requests: the system prompt, then the
    // settings page while still untrusted. The timer notices the change.
    void requestAccessibility();

    // After every change of micGranted or accessibilityGranted.
    platform::Signal<> changed;

private:
    void setMicGranted(std::optional<bool> granted);
    void readTrust();
    void requestAccessibilityLater(double seconds);

    std::optional<bool> micGranted_;
    bool accessibilityGranted_;
    bool shown_ = false;
    platform::Timer checkTimer_;
    platform::Timer microphoneRequest_;
    platform::Timer accessibilityRequest_;
    platform::Liveness liveness_;
};

}  // namespace drav
