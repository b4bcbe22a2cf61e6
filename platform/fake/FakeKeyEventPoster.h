#pragma once

#include <mutex>

#include "platform/KeyEventPoster.h"

namespace drav::platform {

// Records what was posted; can be told to fail as a missing event source would. Thread-safe.
class FakeKeyEventPoster : public KeyEventPoster {
public:
    bool post(const std::vector<KeyEvent>& events) override;
    bool confirmsDelivery() const override;

    void setFailing(bool failing);
    // As a portal that answers before the keys are delivered.
    void setConfirmsDelivery(bool confirms);
    std::vector<KeyEvent> posted() const;

private:
    mutable std::mutex mutex_;
    bool failing_ = false;
    bool confirmsDelivery_ = true;
    std::vector<KeyEvent> posted_;
};

}  // namespace drav::platform
