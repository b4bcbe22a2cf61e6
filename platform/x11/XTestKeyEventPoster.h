#pragma once

#include <memory>

#include "platform/KeyEventPoster.h"

namespace drav::platform {

class X11Session;

// Posts through the XTEST extension. The only keystroke the program ever posts is the paste:
// key 9 with the command flag becomes Ctrl+V, pressed as Control_L and the physical V key (the
// key in the V position, whatever layout group is active, so a Russian layout pastes too).
// Other events are skipped. XTEST adds to the keyboard's real state: a modifier the user
// physically holds at that moment still counts.
class XTestKeyEventPoster : public KeyEventPoster {
public:
    explicit XTestKeyEventPoster(std::shared_ptr<X11Session> session);
    bool post(const std::vector<KeyEvent>& events) override;

private:
    std::shared_ptr<X11Session> session_;
};

}  // namespace drav::platform
