#pragma once

namespace drav {

// What the record hotkey drives: the recording coordinator's two gesture entries. Main thread.
class HotkeyReceiver {
public:
    virtual ~HotkeyReceiver() = default;
    virtual void handleKeyDown() = 0;
    virtual void handleKeyUp() = 0;
};

}  // namespace drav
