/*
 * Keeps one state, up, down or chorded, which press and release move on and reset returns to up.
 */
#include "platform/StandInKeyTracker.h"

#include <cstdlib>

namespace drav::platform {

std::string StandInKeyTracker::keyName() {
    const char* named = std::getenv("DRAV_FN_KEY");
    return named && *named ? named : defaultKeyName;
}

StandInKeyTracker::Change StandInKeyTracker::press(bool isStandIn) {
    if (!isStandIn) {
        if (state_ != State::down) return Change::none;
        state_ = State::chorded;
        return Change::chord;
    }
    if (state_ != State::up) return Change::none;  // a repeat of the press in progress
    state_ = State::down;
    return Change::down;
}

StandInKeyTracker::Change StandInKeyTracker::release(bool isStandIn) {
    if (!isStandIn || state_ == State::up) return Change::none;
    state_ = State::up;
    return Change::up;
}

void StandInKeyTracker::reset() {
    state_ = State::up;
}

}  // namespace drav::platform
