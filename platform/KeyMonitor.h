#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/LocalEvents.h"

namespace drav::platform {

// Watches modifier-key changes ("flags changed" events) without taking them from anyone. A global
// monitor hears the changes meant for other programs, a local one those meant for our own
// windows, so each change reaches one kind only. Main thread only; handlers run there too.
class KeyMonitor {
public:
    struct Event {
        // The modifiers down after the change, as LocalEvent::ModifierFlag bits.
        std::uint64_t modifierFlags = 0;
        // Another key went down while Fn was held, so the press is a chord (Fn+key), a shortcut
        // of the focused program. Sent once per press; the flags are unchanged. Which key it was
        // is never told.
        bool chord = false;

        bool operator==(const Event&) const = default;
    };

    using Token = std::uint64_t;
    using GlobalHandler = std::function<void(const Event&)>;
    // Returns the event (or another) to let it go on, nothing to swallow it.
    using LocalHandler = std::function<std::optional<Event>(const Event&)>;

    virtual ~KeyMonitor() = default;
    // Nothing when the system cannot install the monitor (no display, no input extension).
    virtual std::optional<Token> addGlobalFlagsChangedMonitor(GlobalHandler handler) = 0;
    virtual std::optional<Token> addLocalFlagsChangedMonitor(LocalHandler handler) = 0;
    // Removes a monitor of either kind; an unknown token is ignored.
    virtual void removeMonitor(Token token) = 0;
};

}  // namespace drav::platform
