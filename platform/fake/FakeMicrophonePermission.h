#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/MicrophonePermission.h"

namespace drav::platform {

// Answers what the test set (authorized unless told otherwise) and holds every request until
// the test answers it. Thread-safe, so a test can answer from another thread.
class FakeMicrophonePermission : public MicrophonePermission {
public:
    Status authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> completion) override;

    void setStatus(Status status);
    // How often the status was read.
    int readCount() const;
    int pendingRequestCount() const;
    int requestCount() const;
    // Sets the status, then runs the held completions on the calling thread.
    void answerRequests(Status status);

private:
    mutable std::mutex mutex_;
    Status status_ = Status::authorized;
    mutable int reads_ = 0;
    int requests_ = 0;
    std::vector<std::function<void(bool)>> pending_;
};

}  // namespace drav::platform
