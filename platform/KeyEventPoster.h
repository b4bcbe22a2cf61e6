#pragma once

#include <cstdint>
#include <vector>

namespace drav::platform {

// Synthetic key events for the focused program. Keys are named by their macOS virtual key codes
// and modifier flags, the form the rest of the program stores; each backend translates.
class KeyEventPoster {
public:
    static constexpr std::uint16_t keyCodeV = 9;  // the V key of the ANSI layout
    static constexpr std::uint64_t commandFlag = 0x100000;

    struct KeyEvent {
        std::uint16_t keyCode = 0;
        bool keyDown = true;
        std::uint64_t flags = 0;  // the modifiers the event carries

        bool operator==(const KeyEvent&) const = default;
    };

    virtual ~KeyEventPoster() = default;
    // Posts the events in order, with no pause between them. False when nothing could be posted
    // (no event source: no display, no synthetic input, the server refused); an event the
    // backend cannot express is skipped.
    virtual bool post(const std::vector<KeyEvent>& events) = 0;
    // Whether a successful post() means the events have reached the focused program's input
    // queue. False where a go-between acknowledges them before passing them on (a desktop
    // portal), so that they may still arrive, late, into whatever has the focus then.
    virtual bool confirmsDelivery() const { return true; }
};

}  // namespace drav::platform
