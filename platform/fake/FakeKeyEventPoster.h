#pragma once

#include <mutex>

#include "platform/KeyEventPoster.h"

namespace drav::platform {

// Records what was posted; can be told to fail as a missing event source would. Thread-safe.
class FakeKeyEventPoster : public KeyEventPoster {
public:
    bool post(const std::vector<KeyEvent>& events) override;

    void setFailing(bool failing);
    std::vector<KeyEvent> posted() const;

private:
    mutable std::mutex mutex_;
    bool failing_ = false;
    std::vector<KeyEvent> posted_;
};

}  // namespace drav::platform
