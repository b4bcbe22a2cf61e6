#pragma once

#include "platform/Menu.h"

namespace drav::platform {

// Our icon in the desktop's tray with its menu. Main thread only.
class StatusItem {
public:
    enum class Icon {
        trayIcon,     // our own picture, in colour
        recording,    // a paw in a circle, in colour
        processing,   // a waveform, monochrome
        error,        // a warning triangle, monochrome
    };

    virtual ~StatusItem() = default;
    virtual void setIcon(Icon icon) = 0;
    virtual void setMenu(Menu menu) = 0;
};

}  // namespace drav::platform
