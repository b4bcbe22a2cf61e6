#pragma once

#include <chrono>
#include <mutex>

#include "base/Clock.h"

namespace drav::platform {

// A clock tests set and move; both the wall and the monotonic time advance together.
class FakeClock : public Clock {
public:
    // 2026-01-15 12:00:00 UTC: a fixed, ordinary day.
    static constexpr std::chrono::seconds defaultStart{1768478400};

    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;

    void setNow(std::chrono::system_clock::time_point now);
    void advance(std::chrono::duration<double> by);

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point wall_{defaultStart};
    std::chrono::steady_clock::time_point monotonic_{};
};

}  // namespace drav::platform
