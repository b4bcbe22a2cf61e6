#pragma once

#include <cstdint>

#include "platform/LocalEvents.h"

namespace drav {

// Sees this program's events of the masked types (bit 1 << type) before its windows do, from
// start() until it is destroyed. The callback returns the event to let it go on, nothing to
// swallow it.
class LocalEventMonitor {
public:
    LocalEventMonitor(std::uint64_t events, platform::LocalEvents::Callback callback);
    LocalEventMonitor(const LocalEventMonitor&) = delete;
    LocalEventMonitor& operator=(const LocalEventMonitor&) = delete;

    void start();

    const std::uint64_t events;

private:
    platform::LocalEvents::Callback callback_;
    platform::Connection monitor_;
};

// Events that arrive while a menu of ours tracks the mouse and keyboard, attached by start() and
// detached by stop() or destruction. Every event of a type of 64 or more reaches the callback
// whatever the mask says; events of other types pass unchanged and keep their order.
class RunLoopLocalEventMonitor {
public:
    RunLoopLocalEventMonitor(std::uint64_t events, platform::LocalEvents::Mode runLoopMode,
                             platform::LocalEvents::Callback callback);
    RunLoopLocalEventMonitor(const RunLoopLocalEventMonitor&) = delete;
    RunLoopLocalEventMonitor& operator=(const RunLoopLocalEventMonitor&) = delete;

    void start();
    void stop();
    bool isAttached() const { return attached_; }

    const platform::LocalEvents::Mode runLoopMode;

private:
    std::uint64_t events_;
    platform::LocalEvents::Callback callback_;
    platform::Connection observer_;
    bool attached_ = false;
};

}  // namespace drav
