#pragma once

#include <string>

#include "base/AppError.h"

namespace drav {

// Why local recognition failed; the description is what the HUD and the log show.
class WhisperEngineError : public AppError {
public:
    enum class Kind { modelLoadFailed, audioReadFailed, modelNotLoaded, transcriptionFailed };

    explicit WhisperEngineError(Kind kind, std::string detail = {})
        : kind(kind), detail(std::move(detail)) {}
    std::string description() const override;

    Kind kind;
    std::string detail;  // only for modelLoadFailed and audioReadFailed
};

}  // namespace drav
