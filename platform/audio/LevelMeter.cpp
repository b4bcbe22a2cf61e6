#include "platform/audio/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace drav::platform {

LevelMeter::LevelMeter(std::size_t window) : ring_(std::max<std::size_t>(window, 1), 0.0f) {}

void LevelMeter::add(const float* samples, std::size_t count) {
    // A large delivery is measured in steps of a third of the window, so its loud parts count
    // toward the highest level even when only its end is the current level.
    const std::size_t step = std::max<std::size_t>(ring_.size() / 3, 1);
    while (count > step) {
        addStep(samples, step);
        samples += step;
        count -= step;
    }
    if (count > 0) addStep(samples, count);
}

void LevelMeter::addStep(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        ring_[next_] = samples[i];
        next_ = (next_ + 1) % ring_.size();
    }
    filled_ = std::min(ring_.size(), filled_ + count);
    // A full sum per delivery (every ~20 ms) instead of a running one: no drift, no catch-up.
    double sum = 0;
    for (std::size_t i = 0; i < filled_; ++i) sum += double(ring_[i]) * ring_[i];
    const float now = decibels(sum / double(filled_));
    level_.store(now, std::memory_order_relaxed);
    if (now > highest_.load(std::memory_order_relaxed)) {
        highest_.store(now, std::memory_order_relaxed);
    }
}

float LevelMeter::decibels(double meanSquare) {
    if (!(meanSquare > 0)) return silence;
    const double db = 10.0 * std::log10(meanSquare);
    return static_cast<float>(std::clamp(db, double(silence), 0.0));
}

}  // namespace drav::platform
