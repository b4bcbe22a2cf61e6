#pragma once

#include <string>

#include "base/AppError.h"

namespace drav {

// A dictation that failed after its recording was kept for another try: what the user sees
// (also the entry's error message) and where the recording now lies.
class RetryableError : public AppError {
public:
    RetryableError(std::string userMessage, std::string savedAudioPath)
        : userMessage(std::move(userMessage)), savedAudioPath(std::move(savedAudioPath)) {}
    std::string description() const override { return userMessage; }

    std::string userMessage;
    std::string savedAudioPath;
};

}  // namespace drav
