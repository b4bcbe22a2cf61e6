#pragma once

#include <memory>

#include "platform/Sounds.h"

namespace drav::platform {

class X11Session;

// Our named sounds come from `sounds`; the beep is the X server's bell, which the desktop turns
// into its own alert sound (or a visual bell) as the user set it up.
class X11BellSounds : public Sounds {
public:
    X11BellSounds(std::shared_ptr<Sounds> sounds, std::shared_ptr<X11Session> session);

    void play(std::string_view name, float volume) override;
    void beep() override;

private:
    std::shared_ptr<Sounds> sounds_;
    std::shared_ptr<X11Session> session_;
};

}  // namespace drav::platform
