/*
 * Turns a repeating main-queue timer into elapsed-time callbacks. The time is measured from the
 * stored start rather than counted in ticks, so a late tick skips ahead instead of slowing the
 * animation.
 */
#include "ui/onboarding/FrameTicker.h"

#include "base/Clock.h"
#include "platform/Platform.h"

namespace drav::onboarding {

namespace {
constexpr double frameInterval = 1.0 / 60;
}

FrameTicker::FrameTicker(std::function<void(double)> onFrame) : onFrame_(std::move(onFrame)) {}

void FrameTicker::start() {
    startedAt_ = platform::clock().monotonicNow();
    // The callback holds this object's address, so the ticker must not move or die while the timer
    // can still fire.
    timer_ = platform::mainQueue().every(platform::MainQueue::Duration(frameInterval),
                                         [this] { onFrame_(elapsed()); });
}

void FrameTicker::stop() {
    timer_.cancel();
}

double FrameTicker::elapsed() const {
    return std::chrono::duration<double>(platform::clock().monotonicNow() - startedAt_).count();
}

}  // namespace drav::onboarding
