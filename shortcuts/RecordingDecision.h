#pragma once

#include <optional>
#include <vector>

#include "platform/LocalEvents.h"
#include "platform/MenuItem.h"
#include "shortcuts/Shortcut.h"

namespace drav::GlobalShortcuts {

// A screen rectangle in pixels; contains its left and top edges, not its right and bottom ones.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool contains(platform::LocalEvent::Point point) const {
        return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
    }
};

struct SystemVersion {
    int major = 0;
    int minor = 0;
};

// What a recorder knows when an event arrives while it records.
struct RecordingContext {
    // The control on the screen, grown by 3 pixels on every side; none once the control is gone.
    std::optional<ScreenRect> controlArea;
    // The program's main menu; none when it has none.
    std::optional<std::vector<platform::MenuItem>> mainMenu;
    // The running system's version where one of its rules depends on it; none on Linux.
    std::optional<SystemVersion> systemVersion;
    bool isSandboxed = false;
    std::vector<Shortcut> reservedShortcuts;
};

struct RecordingDecision {
    enum class Action {
        none,
        blur,             // recording ends
        clear,            // the stored shortcut goes, recording goes on
        beep,             // not a usable combination
        alertMenuItem,    // taken by `menuItem`
        alertDisallowed,  // the system would refuse it
        alertSystem,      // reserved by the system; the user may force it
        accept,           // store `shortcut`
    };

    Action action = Action::none;
    bool passEvent = false;  // false: the event is swallowed
    std::optional<Shortcut> shortcut;
    std::optional<platform::MenuItem> menuItem;
};

// Modifier flags that count for a recorder: device-independent ones without Caps Lock and
// numeric pad.
inline constexpr std::uint64_t recordedModifiersMask = 0xFFDE0000;
// The same without Shift and Function: the modifiers a plain key needs one of.
inline constexpr std::uint64_t commandClassModifiersMask = 0xFF5C0000;

// The recorder's answer to one left or right mouse-up or key-down event; the first rule that
// applies decides.
RecordingDecision decideRecordingEvent(const platform::LocalEvent& event,
                                       const RecordingContext& context);

}  // namespace drav::GlobalShortcuts
