#pragma once

#include <functional>
#include <string>

namespace drav::platform {

// Where a Wayland session tells us that the hotkey went down and came up again: a desktop
// portal's shortcut, a compositor binding or the key devices. Other programs' keys never reach
// us there, so each route reports only the hold itself. Handlers run on the main thread; key
// repeats are filtered out before they reach them, and every press is followed by one release.
class HoldSource {
public:
    struct Handlers {
        std::function<void()> pressed;
        std::function<void()> released;
        // The route could not start, or stopped working; the reason is for the log and the
        // settings. No press or release follows.
        std::function<void(const std::string& reason)> failed;
    };

    virtual ~HoldSource() = default;
    // Starts listening; the outcome may come later, through the handlers.
    virtual void start(Handlers handlers) = 0;
};

}  // namespace drav::platform
