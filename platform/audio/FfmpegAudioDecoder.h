#pragma once

#include "platform/AudioDecoder.h"

namespace drav::platform {

// Decodes with FFmpeg and resamples with swresample. Files that already are mono float at the
// wanted rate are copied as they are. Thread-safe (no shared state).
class FfmpegAudioDecoder : public AudioDecoder {
public:
    std::vector<float> decodeMono16k(const std::filesystem::path& file,
                                     const CancelToken& cancel) const override;

    // The same for any rate: the microphone stand-in reads its file at the recording's rate.
    static std::vector<float> decodeMono(const std::filesystem::path& file, int sampleRate,
                                         const CancelToken& cancel);
};

}  // namespace drav::platform
