#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Sounds.h"

namespace drav::platform {

// Remembers what was played, in order, and counts the beeps. Thread-safe.
class FakeSounds : public Sounds {
public:
    struct Played {
        std::string name;
        float volume;
    };

    void play(std::string_view name, float volume) override;
    void beep() override;
    std::vector<Played> played() const;
    int beeps() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Played> played_;
    int beeps_ = 0;
};

}  // namespace drav::platform
