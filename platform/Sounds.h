#pragma once

#include <string_view>

namespace drav::platform {

// Short interface sounds by name ("Pop", "Purr", "Bottle", "Glass"). Playing never blocks and never
// fails: a sound we do not have, or no sound server, is silence.
class Sounds {
public:
    virtual ~Sounds() = default;
    // `volume` in [0, 1]; values outside are clamped.
    virtual void play(std::string_view name, float volume) = 0;
    // The system's alert sound, for input we refuse. Silence where the backend has none.
    virtual void beep() {}
};

}  // namespace drav::platform
