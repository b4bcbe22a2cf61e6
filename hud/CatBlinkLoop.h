#pragma once

#include <chrono>
#include <functional>

#include "base/MainQueue.h"
#include "hud/HudGeometry.h"

namespace drav {

// The cat's blink on the main queue: after 3.5 s (recording) or 1.2 s (processing) the eyes close
// for 0.14 s, then the wait starts again. Each change eases over 0.12 s. The loop belongs to the
// pill on screen: start() begins afresh, stop() or destruction ends it.
class CatBlinkLoop {
public:
    using Clock = std::chrono::steady_clock;

    // `changed` runs on the main queue whenever the eyes start to close or open.
    void start(CatPillMode mode, std::function<void()> changed);
    void stop();

    bool blink() const { return blink_; }
    // The eyes' height at `now`, easing from the last change.
    double eyeHeight(Clock::time_point now) const;

private:
    void wait();
    void set(bool blink);

    CatPillMode mode_ = CatPillMode::recording;
    std::function<void()> changed_;
    bool blink_ = false;
    Clock::time_point changedAt_{};
    platform::Timer timer_;
};

}  // namespace drav
