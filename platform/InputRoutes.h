#pragma once

#include <string>
#include <vector>

#include "base/Signal.h"

namespace drav::platform {

// In a Wayland session the hotkey and the paste keystroke each travel one of several routes,
// depending on the desktop; this tells the settings and the onboarding which one is in use and
// what the user must do for it. Main thread only. Absent outside Wayland sessions.
class InputRoutes {
public:
    struct Route {
        std::string name;    // which route carries it, or that none does
        std::string advice;  // what the user does once, empty when nothing
        bool works = false;
    };
    struct Status {
        Route hotkey;
        Route paste;
        // Lines for the compositor's configuration that bind the user's key; empty when that
        // route is not the one in use.
        std::vector<std::string> compositorLines;
        // The Fn stand-in alone cannot be heard here: the user needs a combination of their own.
        bool customShortcutNeeded = false;
        // The key-devices switch, and why reading them is not possible (empty when it is).
        bool keyDevicesEnabled = false;
        std::string keyDevicesProblem;
    };

    virtual ~InputRoutes() = default;
    virtual Status status() const = 0;
    // Turns reading the key devices on or off; the hotkey's routes are chosen again.
    virtual void setKeyDevicesEnabled(bool enabled) = 0;

    // Fires when the status changed.
    Signal<> changed;
};

}  // namespace drav::platform
