#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Liveness.h"
#include "base/Signal.h"
#include "platform/wayland/HoldSource.h"

namespace drav::platform {

// The hotkey's chain of routes: the first candidate listens; when it reports that it cannot
// work, the next one takes over. Presses and releases of the route in use reach `sink`; a route
// that was replaced is not heard any more, and a hold it had begun is ended. The next route
// starts on a later main-queue turn, since the failing one may still be on the stack. Main
// thread only.
class HotkeyRoutes {
public:
    enum class Kind { none, portal, compositorBindings, keyDevices };
    struct Candidate {
        Kind kind;
        std::shared_ptr<HoldSource> source;
    };

    explicit HotkeyRoutes(HoldSource::Handlers sink);

    // Drops the current chain and starts this one.
    void choose(std::vector<Candidate> candidates);
    Kind current() const { return current_; }
    // Why the routes tried before the current one failed, one line each.
    const std::vector<std::string>& failures() const { return failures_; }

    Signal<> changed;

private:
    void startNext();
    void endHold();

    HoldSource::Handlers sink_;
    std::vector<Candidate> candidates_;
    std::size_t next_ = 0;
    std::shared_ptr<HoldSource> active_;
    Kind current_ = Kind::none;
    std::vector<std::string> failures_;
    // Bumped on every change of route: handlers of an earlier route see a stale number.
    std::uint64_t generation_ = 0;
    bool held_ = false;
    Liveness liveness_;
};

const char* rawValue(HotkeyRoutes::Kind kind);

}  // namespace drav::platform
