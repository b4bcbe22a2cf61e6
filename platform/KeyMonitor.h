#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace drav::platform {

// Watches modifier-key changes ("flags changed" events) without taking them from anyone. A global
// monitor hears the changes meant for other programs, a local one those meant for our own
// windows, so each change reaches one kind only. Main thread only; handlers run there too.
class KeyMonitor {
public:
    // Modifier bits of an event, in the vocabulary stored shortcuts use.
    enum ModifierFlag : std::uint64_t {
        capsLock = 0x10000,
        shift = 0x20000,
        control = 0x40000,
        option = 0x80000,
        command = 0x100000,
        function = 0x800000,  // the Fn key (on Linux its stand-in) is down
    };

    struct Event {
        std::uint64_t modifierFlags = 0;  // the modifiers down after the change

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
