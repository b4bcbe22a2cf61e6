#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace drav::platform {

// Where a recording's samples come from: the microphone, or a file standing in for it. Delivers
// mono float samples at the rate it was made for, on a thread of its own.
class CaptureSource {
public:
    using Samples = std::function<void(const float* samples, std::size_t count)>;
    using Failure = std::function<void(const std::string& message)>;

    virtual ~CaptureSource() = default;
    // Starts the delivery; the callbacks run on the capture thread. Throws
    // AudioRecorderBackendError when the capture cannot start.
    virtual void start(Samples onSamples, Failure onFailure) = 0;
    // Delivers what is already captured and ends the delivery: no callback runs after it returns.
    virtual void stop() = 0;
};

}  // namespace drav::platform
