#pragma once

#include <string>

#include "base/AppError.h"

namespace drav {

// Why a recording could not start or stop.
class AudioRecorderError : public AppError {
public:
    enum class Kind { createFailed, alreadyRecording, notRecording };

    explicit AudioRecorderError(Kind kind, std::string detail = {})
        : kind(kind), detail(std::move(detail)) {}
    static AudioRecorderError createFailed(std::string detail) {
        return AudioRecorderError(Kind::createFailed, std::move(detail));
    }

    std::string description() const override;

    Kind kind;
    std::string detail;  // createFailed only
};

}  // namespace drav
