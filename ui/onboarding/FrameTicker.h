#pragma once

#include <chrono>
#include <functional>

#include "base/MainQueue.h"

namespace drav::onboarding {

// Drives one animation: calls `onFrame` with the seconds since start() about 60 times a second
// on the main queue, until stop(). Time comes from the platform clock, so tests move it.
class FrameTicker {
public:
    explicit FrameTicker(std::function<void(double seconds)> onFrame);

    void start();
    void stop();
    bool isRunning() const { return timer_.isScheduled(); }
    double elapsed() const;

private:
    std::function<void(double)> onFrame_;
    std::chrono::steady_clock::time_point startedAt_;
    platform::Timer timer_;
};

}  // namespace drav::onboarding
