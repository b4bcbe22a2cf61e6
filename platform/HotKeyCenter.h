#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace drav::platform {

// System-wide hot keys: a key combination registered here reaches the process whichever program
// has the keyboard focus. Key codes are macOS virtual key codes and modifiers Carbon bits (the
// stored form of every shortcut); a backend translates them to its own system. Main thread only;
// events reach the handler on the main thread.
class HotKeyCenter {
public:
    using Status = std::int32_t;
    static constexpr Status noErr = 0;
    static constexpr Status paramErr = -50;
    static constexpr Status eventNotHandledErr = -9874;
    // Another program holds the combination.
    static constexpr Status eventHotKeyExistsErr = -9878;
    // The combination has no counterpart on this system (an unmapped key, the function bit).
    static constexpr Status eventHotKeyInvalidErr = -9879;
    // There is no connection to the system's input (no X display).
    static constexpr Status systemUnavailableErr = -1;

    struct HotKeyId {
        std::uint32_t signature = 0;
        std::uint32_t id = 0;
        bool operator==(const HotKeyId&) const = default;
    };
    // A registration; 0 is none.
    using HotKeyRef = std::uint64_t;

    // The numbers are the event kinds of the keyboard event class.
    enum class EventKind : std::uint32_t {
        rawKeyDown = 1,
        rawKeyRepeat = 2,
        rawKeyUp = 3,
        hotKeyPressed = 5,
        hotKeyReleased = 6,
    };
    struct Event {
        EventKind kind;
        HotKeyId hotKeyId;            // hot-key kinds
        std::uint32_t keyCode = 0;    // raw kinds: virtual key code
        std::uint32_t modifiers = 0;  // raw kinds: Carbon bits, Caps Lock (0x400) included
    };
    // Returns noErr when it handled the event, eventNotHandledErr to leave it to others.
    using Handler = std::function<Status(const Event&)>;

    // A shortcut the system itself reserves (the table of symbolic hot keys).
    struct SymbolicHotKey {
        bool enabled = false;
        std::int64_t keyCode = 0;
        std::int64_t modifiers = 0;
    };

    virtual ~HotKeyCenter() = default;

    // Grabs the combination; on noErr `ref` names the registration. Any other status leaves
    // nothing grabbed.
    virtual Status registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id,
                                  HotKeyRef& ref) = 0;
    virtual Status unregisterHotKey(HotKeyRef ref) = 0;
    // The one handler of the process; it receives only the kinds added below.
    virtual Status installHandler(Handler handler) = 0;
    virtual void addEventKinds(const std::vector<EventKind>& kinds) = 0;
    virtual void removeEventKinds(const std::vector<EventKind>& kinds) = 0;
    virtual std::vector<SymbolicHotKey> symbolicHotKeys() const = 0;
};

}  // namespace drav::platform
