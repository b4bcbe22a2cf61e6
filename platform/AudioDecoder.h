#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/AppError.h"
#include "base/CancelToken.h"

namespace drav::platform {

// Why a recording could not be turned into samples. The local engine wraps `openFailed` in its
// own error and passes `readFailed` on as it is, so the two stay apart.
class AudioDecodeError : public AppError {
public:
    enum class Kind { openFailed, readFailed };

    AudioDecodeError(Kind kind, std::string detail) : kind(kind), detail(std::move(detail)) {}
    std::string description() const override { return detail; }

    Kind kind;
    std::string detail;  // the system's own words, repaired to valid UTF-8
};

// Any audio file the system meets (our recordings, WAV, 16 kHz float) as mono 32-bit float
// samples at 16 000 Hz, with the exact length of the recording: encoder priming and padding are
// not samples. A recording without samples gives an empty vector.
class AudioDecoder {
public:
    static constexpr int sampleRate = 16000;

    virtual ~AudioDecoder() = default;
    // Blocking; throws AudioDecodeError, or CancelledError once `cancel` is cancelled.
    virtual std::vector<float> decodeMono16k(const std::filesystem::path& file,
                                             const CancelToken& cancel) const = 0;
};

}  // namespace drav::platform
