#pragma once

#include <functional>

#include "base/Liveness.h"
#include "base/Signal.h"

namespace drav {

class AppState;

// Redraws a pane once per main-queue turn however many changes AppState announces in it. The
// announcement comes before the change, so the redraw waits for a later turn to read the stores.
class CoalescedRefresh {
public:
    CoalescedRefresh(AppState& appState, std::function<void()> redraw);

private:
    std::function<void()> redraw_;
    bool pending_ = false;
    platform::Liveness liveness_;
    platform::Connection connection_;  // last: dropped first
};

}  // namespace drav
