#include "platform/x11/StandInKeyTracker.h"

namespace drav::platform {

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
