#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace drav::platform {

// The level of the most recent samples as root-mean-square dBFS in [-160, 0], and the highest
// such level since the meter was made. Fed by one thread, read from any.
class LevelMeter {
public:
    static constexpr float silence = -160.0f;

    // `window` samples make one reading (about 60 ms).
    explicit LevelMeter(std::size_t window);

    void add(const float* samples, std::size_t count);
    float level() const { return level_.load(std::memory_order_relaxed); }
    float highest() const { return highest_.load(std::memory_order_relaxed); }

    // The level of a mean square value.
    static float decibels(double meanSquare);

private:
    void addStep(const float* samples, std::size_t count);

    std::vector<float> ring_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    std::atomic<float> level_{silence};
    std::atomic<float> highest_{silence};
};

}  // namespace drav::platform
