/*
 * Runs the permission requests of one onboarding step as a chain of delayed main-queue callbacks.
 * appear() starts a repeating trust check and picks the first request from the microphone status;
 * a granted microphone then leads on to Accessibility. Results land in micGranted_ and
 * accessibilityGranted_, and listeners learn of them through changed. disappear() cancels the
 * three timers and clears shown_, which stops a late microphone answer from continuing the chain.
 */
#include "ui/onboarding/PermissionsStepState.h"

#include "platform/AccessibilityTrust.h"
#include "platform/MicrophonePermission.h"
#include "platform/Platform.h"
#include "ui/panes/AccessibilitySettings.h"

namespace drav {

namespace {
platform::MainQueue::Duration seconds(double value) {
    return platform::MainQueue::Duration(value);
}
}  // namespace

PermissionsStepState::PermissionsStepState()
    : accessibilityGranted_(platform::accessibilityTrust().isProcessTrusted()) {}

void PermissionsStepState::appear() {
    shown_ = true;
    checkTimer_ = platform::mainQueue().every(seconds(trustCheckInterval), liveness_.guard([this] {
        platform::mainQueue().post(liveness_.guard([this] { readTrust(); }));
    }));
    using Status = platform::MicrophonePermission::Status;
    switch (platform::microphonePermission().authorizationStatus()) {
        case Status::restricted:
        case Status::denied:
            // No request follows here, so a refused microphone also ends the automatic chain
            // before Accessibility.
            setMicGranted(false);
            break;
        case Status::notDetermined:
            setMicGranted(std::nullopt);
            // With nothing decided, the microphone request goes out after 0.3 s; if it is granted
            // while the step is shown, Accessibility follows 0.4 s after the answer.
            microphoneRequest_ = platform::mainQueue().after(
                seconds(microphoneRequestDelay), liveness_.guard([this] { requestMicrophone(); }));
            break;
        case Status::authorized:
            setMicGranted(true);
            if (!platform::accessibilityTrust().isProcessTrusted())
                requestAccessibilityLater(accessibilityRequestDelay);
            break;
        case Status::unknown:
            setMicGranted(std::nullopt);
            break;
    }
}

void PermissionsStepState::disappear() {
    shown_ = false;
    checkTimer_.cancel();
    // This stops only a request still waiting for its delay; one already handed to the platform
    // can still answer.
    microphoneRequest_.cancel();
    accessibilityRequest_.cancel();
}

void PermissionsStepState::requestMicrophone() {
    auto answered = liveness_.guard([this](bool granted) {
        setMicGranted(granted);
        // Once the step is gone nothing more is asked: a prompt would pop up over another step.
        if (granted && shown_ && !platform::accessibilityTrust().isProcessTrusted())
            requestAccessibilityLater(accessibilityAfterMicrophoneDelay);
    });
    // The platform's callback only posts the answer, so the state changes and changed fires from
    // the main queue.
    platform::microphonePermission().requestAccess([answered](bool granted) mutable {
        platform::mainQueue().post([answered, granted]() mutable { answered(granted); });
    });
}

void PermissionsStepState::requestAccessibility() {
    auto& trust = platform::accessibilityTrust();
    trust.isProcessTrustedWithPrompt();
    // Trust is read again after the prompt, and the prompt's own result is ignored.
    if (!trust.isProcessTrusted()) openAccessibilitySettings();
}

void PermissionsStepState::requestAccessibilityLater(double delay) {
    accessibilityRequest_ = platform::mainQueue().after(
        seconds(delay), liveness_.guard([this] { requestAccessibility(); }));
}

void PermissionsStepState::setMicGranted(std::optional<bool> granted) {
    micGranted_ = granted;
    // Emitted even when the value is the same, unlike readTrust(), which stays silent without a
    // change.
    changed.emit();
}

void PermissionsStepState::readTrust() {
    const bool trusted = platform::accessibilityTrust().isProcessTrusted();
    if (trusted == accessibilityGranted_) return;
    accessibilityGranted_ = trusted;
    changed.emit();
}

}  // namespace drav
