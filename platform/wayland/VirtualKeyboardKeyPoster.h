#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/KeyEventPoster.h"

struct zwp_virtual_keyboard_v1;

namespace drav::platform {

class WaylandConnection;

// The paste keystroke through a virtual keyboard of our own on the compositor's seat (wlroots
// compositors offer one). It carries its own keymap, a plain US one, so the user's layout never
// changes what the keys mean (a Russian layout pastes too). Key 9 with the command flag becomes
// Ctrl down, V down, V up, Ctrl up, each with the modifier state the protocol wants sent alongside
// (the compositor does not work it out for virtual keyboards); other events are skipped. Every key
// this sends down is sent up again before post() returns, whatever the events asked.
class VirtualKeyboardKeyPoster : public KeyEventPoster {
public:
    // One key of the virtual keyboard: its evdev code, the state, and the modifiers in effect
    // after it, as the keymap's modifier mask.
    struct Step {
        std::uint32_t evdevCode = 0;
        bool pressed = false;
        std::uint32_t modifiersAfter = 0;
        bool operator==(const Step&) const = default;
    };

    // Our keymap, in the XKB text format; empty when the system's keyboard data is missing.
    static const std::string& keymap();
    // What the events become on our keyboard.
    static std::vector<Step> steps(const std::vector<KeyEvent>& events);

    explicit VirtualKeyboardKeyPoster(std::shared_ptr<WaylandConnection> connection);
    ~VirtualKeyboardKeyPoster() override;
    VirtualKeyboardKeyPoster(const VirtualKeyboardKeyPoster&) = delete;
    VirtualKeyboardKeyPoster& operator=(const VirtualKeyboardKeyPoster&) = delete;

    // The compositor gave us a keyboard that holds our keymap.
    bool isAvailable() const;
    bool post(const std::vector<KeyEvent>& events) override;

private:
    std::shared_ptr<WaylandConnection> connection_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
};

}  // namespace drav::platform
