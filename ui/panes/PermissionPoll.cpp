/*
 * Runs a repeating one-second timer on the main queue that calls the stored reader until it
 * returns true, maxReads is reached or cancel() is called.
 */
#include "ui/panes/PermissionPoll.h"

#include <chrono>

#include "platform/Platform.h"

namespace drav {

void PermissionPoll::start(Read read) {
    cancel();
    read_ = std::move(read);
    reads_ = 0;
    running_ = true;
    timer_ = platform::mainQueue().every(std::chrono::seconds(1), [this] {
        ++reads_;
        const bool granted = read_();
        if (granted || reads_ >= maxReads) cancel();
    });
}

void PermissionPoll::cancel() {
    timer_.cancel();
    running_ = false;
}

}  // namespace drav
