#pragma once

#include <linux/input.h>

#include <cstdint>
#include <map>

#include "platform/StandInKeyTracker.h"

namespace drav::platform {

// Turns the input_event records of several key devices into the changes of one key, the FN
// stand-in, as the X11 monitor reports them: down, up, and a chord once when another key goes
// down during the press. Auto-repeat is ignored; the key counts as down while any device holds
// it; mouse and joystick buttons are not keys. Pure: the caller reads the devices.
class KeyDeviceEvents {
public:
    using Change = StandInKeyTracker::Change;

    explicit KeyDeviceEvents(std::uint16_t keyCode) : keyCode_(keyCode) {}

    // One record from the device (any number the caller keeps per device).
    Change feed(int device, const input_event& event);
    // True once the device's buffer overflowed (SYN_DROPPED) and its report ended: its records
    // were lost, so the caller reads whether it holds the key now and calls resync().
    bool needsResync(int device) const;
    Change resync(int device, bool holdsKey);
    // The device is gone (unplugged, unreadable): whatever it held is let go.
    Change remove(int device);

    bool isDown() const { return tracker_.isDown(); }

private:
    struct Device {
        bool holdsKey = false;
        bool dropping = false;  // between SYN_DROPPED and the next SYN_REPORT
        bool needsResync = false;
    };

    Change setHolds(Device& device, bool holds);

    const std::uint16_t keyCode_;
    std::map<int, Device> devices_;
    StandInKeyTracker tracker_;
};

}  // namespace drav::platform
