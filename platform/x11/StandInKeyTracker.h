#pragma once

#include <cstdint>

namespace drav::platform {

// Turns the raw presses and releases of every key into the up and down changes of the key that
// stands in for Fn. Only the stand-in's own state is kept; other keys count only while it is
// down, and are forgotten at once.
//
// A press of the stand-in during which another key goes down is a chord (Ctrl+C), not a
// dictation: the tracker ends it as a release at once and ignores the stand-in until it is up.
// A chord is never the first tap of a double tap either: a press of the stand-in that begins
// less than `quietAfterChordMs` after a chord was cut is ignored whole.
class StandInKeyTracker {
public:
    enum class Change { none, down, up };

    explicit StandInKeyTracker(std::uint32_t quietAfterChordMs) : quietMs_(quietAfterChordMs) {}

    // `timeMs` is the server's event time in milliseconds (it wraps around).
    Change press(bool isStandIn, std::uint32_t timeMs);
    Change release(bool isStandIn);
    // Forgets everything, as when observation starts afresh.
    void reset();
    bool isDown() const { return state_ == State::down; }

private:
    enum class State { up, down, ignoredUntilUp };

    std::uint32_t quietMs_;
    State state_ = State::up;
    bool chordCut_ = false;
    std::uint32_t chordCutAt_ = 0;
};

}  // namespace drav::platform
