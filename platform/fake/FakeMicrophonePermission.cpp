/*
 * Queues access requests instead of answering them; answerRequests later sets the status and
 * releases the whole queue at once. The read and request counters only go up.
 */
#include "platform/fake/FakeMicrophonePermission.h"

namespace drav::platform {

MicrophonePermission::Status FakeMicrophonePermission::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    ++reads_;
    return status_;
}

void FakeMicrophonePermission::requestAccess(std::function<void(bool granted)> completion) {
    std::lock_guard lock(mutex_);
    ++requests_;
    pending_.push_back(std::move(completion));
}

void FakeMicrophonePermission::setStatus(Status status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

int FakeMicrophonePermission::readCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

int FakeMicrophonePermission::pendingRequestCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(pending_.size());
}

// Counts answered requests too: after two requests and one answerRequests this is 2, while
// pendingRequestCount() is 0.
int FakeMicrophonePermission::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeMicrophonePermission::answerRequests(Status status) {
    std::vector<std::function<void(bool)>> completions;
    {
        std::lock_guard lock(mutex_);
        status_ = status;
        // Emptying pending_ here means each completion runs once, and a request made from within a
        // completion waits for the next answer.
        completions.swap(pending_);
    }
    // Outside the lock: a completion may read the status again.
    for (auto& completion : completions) completion(status == Status::authorized);
}

}  // namespace drav::platform
