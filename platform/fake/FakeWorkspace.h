#pragma once

#include <mutex>
#include <vector>

#include "platform/Workspace.h"

namespace drav::platform {

// The front application is whatever the test names; none at first. Opened URLs are recorded;
// opening succeeds unless the test says otherwise. Thread-safe.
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

    bool openURL(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return opens_;
    }
    std::vector<std::string> openedURLs() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    void setOpens(bool opens) {
        std::lock_guard lock(mutex_);
        opens_ = opens;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
    std::vector<std::string> opened_;
    bool opens_ = true;
};

}  // namespace drav::platform
