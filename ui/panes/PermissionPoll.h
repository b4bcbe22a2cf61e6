#pragma once

#include <functional>

#include "base/MainQueue.h"

namespace drav {

// Re-reads a permission once a second, at most 60 times, while the user is away granting it.
// Main thread; the reads run on the main queue, so a test drives them with virtual time.
class PermissionPoll {
public:
    // Reads the permission and stores a change; returns true once it is granted.
    using Read = std::function<bool()>;

    static constexpr int maxReads = 60;

    // Cancels a running poll and starts a fresh count.
    void start(Read read);
    void cancel();
    bool isRunning() const { return running_; }

private:
    platform::Timer timer_;
    Read read_;
    int reads_ = 0;
    bool running_ = false;
};

}  // namespace drav
