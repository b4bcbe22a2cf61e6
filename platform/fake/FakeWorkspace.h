#pragma once

#include <mutex>

#include "platform/Workspace.h"

namespace drav::platform {

// The front application is whatever the test names; none at first. Thread-safe.
class FakeWorkspace : public Workspace {
public:
    std::optional<std::string> frontmostApplicationName() const override {
        std::lock_guard lock(mutex_);
        return name_;
    }
    void setFrontmostApplicationName(std::optional<std::string> name) {
        std::lock_guard lock(mutex_);
        name_ = std::move(name);
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
};

}  // namespace drav::platform
