#pragma once

#include <string>

namespace drav::platform {

// Turns the raw presses and releases of every key into the changes of the key that stands in
// for Fn. Only the stand-in's own state is kept; other keys count only while it is down, and are
// forgotten at once.
//
// A press of the stand-in during which another key goes down is a chord (Ctrl+C), a shortcut of
// the focused program: the first such key reports the chord once, and the stand-in's release
// still reports its release, so a press is always closed. The next press is an ordinary one.
class StandInKeyTracker {
public:
    enum class Change { none, down, up, chord };

    // The stand-in's keysym name, the same in X11 and Wayland sessions: DRAV_FN_KEY when set and
    // not empty, else Control_R.
    static constexpr const char* defaultKeyName = "Control_R";
    static std::string keyName();

    Change press(bool isStandIn);
    Change release(bool isStandIn);
    // Forgets everything, as when observation starts afresh.
    void reset();
    bool isDown() const { return state_ != State::up; }

private:
    enum class State { up, down, chorded };

    State state_ = State::up;
};

}  // namespace drav::platform
