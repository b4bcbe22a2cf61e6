/*
 * Runs the blink as a chain of one-shot timers: wait() arms the pause, its callback closes the
 * eyes and arms the hold, and that one opens them and calls wait() again. One timer_ holds
 * whichever step is pending, so cancelling it stops the whole chain. eyeHeight() arms nothing and
 * works out the height from the last change.
 */
#include "hud/CatBlinkLoop.h"

#include "base/Clock.h"
#include "platform/Platform.h"

namespace drav {

void CatBlinkLoop::start(CatPillMode mode, std::function<void()> changed) {
    mode_ = mode;
    changed_ = std::move(changed);
    blink_ = false;
    changedAt_ = {};
    wait();
}

void CatBlinkLoop::stop() {
    timer_.cancel();
    blink_ = false;
    changedAt_ = {};
}

void CatBlinkLoop::wait() {
    const double seconds =
        mode_ == CatPillMode::processing ? hud::blinkWaitProcessing : hud::blinkWaitRecording;
    // The timer dies with the loop, so `this` is alive whenever it fires.
    timer_ = platform::mainQueue().after(platform::MainQueue::Duration(seconds), [this] {
        set(true);
        timer_ = platform::mainQueue().after(platform::MainQueue::Duration(hud::blinkHold), [this] {
            set(false);
            wait();
        });
    });
}

void CatBlinkLoop::set(bool blink) {
    blink_ = blink;
    changedAt_ = platform::clock().monotonicNow();
    if (changed_) changed_();
}

double CatBlinkLoop::eyeHeight(Clock::time_point now) const {
    const double target = blink_ ? hud::eyeClosedHeight : hud::eyeOpenHeight;
    // A zero changedAt_ means no change since start() or stop(), so the open height is returned
    // without easing.
    if (changedAt_ == Clock::time_point{}) return target;
    // Easing starts from the full opposite height, which fits because the 0.14 s hold outlasts the
    // 0.12 s ease.
    const double from = blink_ ? hud::eyeOpenHeight : hud::eyeClosedHeight;
    const double elapsed = std::chrono::duration<double>(now - changedAt_).count();
    return from + (target - from) * easeInOut(elapsed / hud::blinkEase);
}

}  // namespace drav
