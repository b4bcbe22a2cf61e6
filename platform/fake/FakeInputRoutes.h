#pragma once

#include <vector>

#include "platform/InputRoutes.h"

namespace drav::platform {

// The routes of a Wayland session as the test sets them; remembers each turn of the key-devices
// switch.
class FakeInputRoutes : public InputRoutes {
public:
    Status status() const override { return current; }
    void setKeyDevicesEnabled(bool enabled) override { keyDeviceSwitches.push_back(enabled); }

    Status current;
    std::vector<bool> keyDeviceSwitches;
};

}  // namespace drav::platform
