/*
 * Keeps a wall time and a monotonic time under one mutex. advance() moves both by the same step,
 * while setNow() moves the wall time alone, like a user changing the system clock.
 */
#include "platform/fake/FakeClock.h"

namespace drav::platform {

std::chrono::system_clock::time_point FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

std::chrono::steady_clock::time_point FakeClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void FakeClock::setNow(std::chrono::system_clock::time_point now) {
    std::lock_guard lock(mutex_);
    wall_ = now;
}

void FakeClock::advance(std::chrono::duration<double> by) {
    std::lock_guard lock(mutex_);
    // Keeps fractions of a second: 0.25 becomes 250,000,000 ns.
    const auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(by);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    monotonic_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
}

}  // namespace drav::platform
