#pragma once

namespace drav {

// What the record hotkey drives: the recording coordinator's gesture entries. Main thread.
class HotkeyReceiver {
public:
    virtual ~HotkeyReceiver() = default;
    // A press of the custom combination: a gesture for sure.
    virtual void handleKeyDown() = 0;
    // A press of Fn, which another key may still turn into a chord.
    virtual void handleFnKeyDown() = 0;
    // Another key went down during the Fn press: it was a shortcut of the focused program.
    virtual void handleFnChord() = 0;
    // The release of either.
    virtual void handleKeyUp() = 0;
};

}  // namespace drav
