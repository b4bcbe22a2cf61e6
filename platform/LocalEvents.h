#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/Signal.h"

namespace drav::platform {

// An input event of this program's own windows and menus.
struct LocalEvent {
    // The numbers are the event types of the event masks (bit 1 << type).
    enum Type : int {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12,
    };
    // Modifier flags of the event (the AppKit vocabulary).
    enum ModifierFlag : std::uint64_t {
        capsLock = 0x10000,
        shift = 0x20000,
        control = 0x40000,
        option = 0x80000,
        command = 0x100000,
        numericPad = 0x200000,
        function = 0x800000,
    };

    // Screen coordinates in pixels, y growing downwards.
    struct Point {
        double x = 0;
        double y = 0;
    };

    int type = 0;
    std::uint16_t keyCode = 0;        // key events: macOS virtual key code
    std::uint64_t modifierFlags = 0;  // bits of ModifierFlag
    // Key events of keys that type no text: the key's code point (Tab U+0009, Backspace U+0008,
    // Delete U+007F, Forward Delete U+F728, F1 to F35 U+F704 to U+F726, arrows U+F700 to U+F703).
    std::optional<char32_t> specialKey;
    // Mouse events: where the pointer was, on the screen.
    Point location;
};

// Code points of special keys.
namespace SpecialKeyCode {
inline constexpr char32_t tab = 0x09;
inline constexpr char32_t backspace = 0x08;
inline constexpr char32_t delete_ = 0x7F;
inline constexpr char32_t deleteForward = 0xF728;
inline constexpr char32_t f1 = 0xF704;
inline constexpr char32_t f35 = 0xF726;
}  // namespace SpecialKeyCode

// Notifications posted on the platform's notification center while a menu of ours is open.
inline constexpr const char* menuDidBeginTrackingNotification = "MenuDidBeginTracking";
inline constexpr const char* menuDidEndTrackingNotification = "MenuDidEndTracking";

// Lets code see this program's input events before its windows and menus do. Main thread only.
class LocalEvents {
public:
    enum class Mode {
        any,           // every event, menus open or not
        menuTracking,  // only the events that arrive while a menu is open
    };
    // Returns the event (or another) to let it go on, nothing to swallow it.
    using Callback = std::function<std::optional<LocalEvent>(const LocalEvent&)>;

    virtual ~LocalEvents() = default;
    // Monitors see events in the order they were added; the connection removes the monitor.
    [[nodiscard]] virtual Connection addMonitor(Mode mode, Callback callback) = 0;
};

}  // namespace drav::platform
