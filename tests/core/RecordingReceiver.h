#pragma once

#include <string>

#include "core/HotkeyReceiver.h"

namespace drav::test {

// Writes 'D' for each key down of the combination, 'F' for each of Fn, 'C' for each chord and 'U'
// for each key up it receives.
struct RecordingReceiver : HotkeyReceiver {
    std::string calls;
    void handleKeyDown() override { calls += 'D'; }
    void handleFnKeyDown() override { calls += 'F'; }
    void handleFnChord() override { calls += 'C'; }
    void handleKeyUp() override { calls += 'U'; }
};

}  // namespace drav::test
