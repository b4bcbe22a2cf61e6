#pragma once

#include <functional>

namespace drav::platform {

// Whether this program may record from the microphone.
class MicrophonePermission {
public:
    // The first four are the system's own answers; `unknown` stands for any other answer, which
    // the settings treat as "ask at the first recording".
    enum class Status { notDetermined, restricted, denied, authorized, unknown };

    virtual ~MicrophonePermission() = default;
    // The last known answer; never blocks.
    virtual Status authorizationStatus() const = 0;
    // Asks again; the completion may run on any thread and receives whether access is granted.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
};

}  // namespace drav::platform
