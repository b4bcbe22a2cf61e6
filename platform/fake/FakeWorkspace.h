#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Launcher.h"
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
    // Records the URL; refuses what the real one refuses, and everything once the test says
    // no handler starts. A handler started here never fails later.
    bool openURL(std::string_view url, std::function<void()> = {}) override {
        std::lock_guard lock(mutex_);
        if (!isOpenableURL(url)) return false;
        openedURLs_.emplace_back(url);
        return opens_;
    }
    void setOpens(bool opens) {
        std::lock_guard lock(mutex_);
        opens_ = opens;
    }
    std::vector<std::string> openedURLs() const {
        std::lock_guard lock(mutex_);
        return openedURLs_;
    }
    void setFrontmostApplicationName(std::optional<std::string> name) {
        std::lock_guard lock(mutex_);
        name_ = std::move(name);
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> name_;
    std::vector<std::string> openedURLs_;
    bool opens_ = true;
};

}  // namespace drav::platform
