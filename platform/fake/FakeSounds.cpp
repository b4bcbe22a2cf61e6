/*
 * Records played sounds and counts beeps, both under one mutex; playing leaves the beep count
 * alone.
 */
#include "platform/fake/FakeSounds.h"

namespace drav::platform {

void FakeSounds::play(std::string_view name, float volume) {
    std::lock_guard lock(mutex_);
    played_.push_back({std::string(name), volume});
}

void FakeSounds::beep() {
    std::lock_guard lock(mutex_);
    ++beeps_;
}

int FakeSounds::beeps() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}

std::vector<FakeSounds::Played> FakeSounds::played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

// Resets both under a single lock, so no other thread sees one cleared without the other.
void FakeSounds::clear() {
    std::lock_guard lock(mutex_);
    played_.clear();
    beeps_ = 0;
}

}  // namespace drav::platform
