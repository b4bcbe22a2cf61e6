/*
 * Reduces raw key records from several devices to changes of one key. feed() sorts the records:
 * the watched key goes through setHolds(), which combines the per-device state, and presses of
 * other keys go straight to tracker_. After a buffer overflow the caller must call resync(), and
 * after losing a device remove(), or a hold could outlast its key.
 */
#include "platform/wayland/KeyDeviceEvents.h"

#include <algorithm>

namespace drav::platform {
namespace {

constexpr int released = 0, pressed = 1;  // 2 is auto-repeat

bool isButton(std::uint16_t code) {
    // Button codes lie in separate ranges with real keys between them: KEY_FN (0x1d0) is above
    // KEY_OK (0x160) and below BTN_DPAD_UP (0x220), so it counts as a key.
    return (code >= BTN_MISC && code < KEY_OK) || (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
           code >= BTN_TRIGGER_HAPPY;
}

}  // namespace

KeyDeviceEvents::Change KeyDeviceEvents::feed(int device, const input_event& event) {
    Device& state = devices_[device];
    if (event.type == EV_SYN) {
        if (event.code == SYN_DROPPED) {
            state.dropping = true;
        } else if (event.code == SYN_REPORT && state.dropping) {
            state.dropping = false;
            state.needsResync = true;
        }
        return Change::none;
    }
    if (event.type != EV_KEY || state.dropping || isButton(event.code)) return Change::none;
    if (event.code == keyCode_) {
        if (event.value == pressed) return setHolds(state, true);
        if (event.value == released) return setHolds(state, false);
        return Change::none;
    }
    return event.value == pressed ? tracker_.press(false) : Change::none;
}

bool KeyDeviceEvents::needsResync(int device) const {
    const auto found = devices_.find(device);
    return found != devices_.end() && found->second.needsResync;
}

KeyDeviceEvents::Change KeyDeviceEvents::resync(int device, bool holdsKey) {
    Device& state = devices_[device];
    state.needsResync = false;
    return setHolds(state, holdsKey);
}

KeyDeviceEvents::Change KeyDeviceEvents::remove(int device) {
    const auto found = devices_.find(device);
    if (found == devices_.end()) return Change::none;
    // Must precede the erase, since setHolds() works on the entry and looks through the whole map.
    const Change change = setHolds(found->second, false);
    devices_.erase(found);
    return change;
}

KeyDeviceEvents::Change KeyDeviceEvents::setHolds(Device& device, bool holds) {
    if (device.holdsKey == holds) return Change::none;
    device.holdsKey = holds;
    // Counted after the update above. With keyboards A and B: A down presses, B down changes
    // nothing, A up changes nothing because B still holds, B up releases.
    const bool anyHolds = std::any_of(devices_.begin(), devices_.end(),
                                      [](const auto& entry) { return entry.second.holdsKey; });
    // A second keyboard's copy of the key neither starts nor ends the press.
    if (holds) return anyHolds && !tracker_.isDown() ? tracker_.press(true) : Change::none;
    return anyHolds ? Change::none : tracker_.release(true);
}

}  // namespace drav::platform
