#include "platform/x11/StandInKeyTracker.h"

namespace drav::platform {

StandInKeyTracker::Change StandInKeyTracker::press(bool isStandIn, std::uint32_t timeMs) {
    if (!isStandIn) {
        if (state_ != State::down) return Change::none;
        state_ = State::ignoredUntilUp;
        chordCut_ = true;
        chordCutAt_ = timeMs;
        return Change::up;
    }
    if (state_ != State::up) return Change::none;  // a repeat of the press in progress
    // Unsigned difference: the server's clock wraps every 49 days.
    if (chordCut_ && static_cast<std::uint32_t>(timeMs - chordCutAt_) < quietMs_) {
        state_ = State::ignoredUntilUp;
        return Change::none;
    }
    chordCut_ = false;
    state_ = State::down;
    return Change::down;
}

StandInKeyTracker::Change StandInKeyTracker::release(bool isStandIn) {
    if (!isStandIn) return Change::none;
    const bool wasDown = state_ == State::down;
    state_ = State::up;
    return wasDown ? Change::up : Change::none;
}

void StandInKeyTracker::reset() {
    state_ = State::up;
    chordCut_ = false;
    chordCutAt_ = 0;
}

}  // namespace drav::platform
