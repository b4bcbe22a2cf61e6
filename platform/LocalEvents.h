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

    // Code points of keys that produce no text (the AppKit vocabulary).
    enum SpecialKey : char32_t {
        enter = 0x03,
        backspace = 0x08,
        tab = 0x09,
        carriageReturn = 0x0D,
        backTab = 0x19,
        deleteKey = 0x7F,  // the key left of Return's top, "Backspace" on PC keyboards
        upArrow = 0xF700,
        downArrow = 0xF701,
        leftArrow = 0xF702,
        rightArrow = 0xF703,
        f1 = 0xF704,  // F1 to F35 follow one by one
        insert = 0xF727,
        deleteForward = 0xF728,
        home = 0xF729,
        end = 0xF72B,
        pageUp = 0xF72C,
        pageDown = 0xF72D,
        printScreen = 0xF72E,
        scrollLock = 0xF72F,
        pause = 0xF730,
        sysReq = 0xF731,
        menu = 0xF735,
        clearLine = 0xF739,
        help = 0xF746,
    };
    // A point on the screen in logical pixels, y growing downwards.
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    int type = 0;
    std::uint16_t keyCode = 0;           // key events: macOS virtual key code
    std::uint64_t modifierFlags = 0;     // bits of ModifierFlag
    std::optional<char32_t> specialKey = std::nullopt;  // key events; none for text keys
    Point location = {};  // mouse events: where; key events: the pointer
};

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
