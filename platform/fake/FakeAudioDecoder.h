#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "platform/AudioDecoder.h"

namespace drav::platform {

// Decodes by table: a file gets the samples or the error a test gave it; any other file fails to
// open, as a missing file would. Thread-safe.
class FakeAudioDecoder : public AudioDecoder {
public:
    void setSamples(const std::filesystem::path& file, std::vector<float> samples);
    void setError(const std::filesystem::path& file, AudioDecodeError error);
    int decodeCount() const;

    std::vector<float> decodeMono16k(const std::filesystem::path& file,
                                     const CancelToken& cancel) const override;

private:
    struct Entry {
        std::vector<float> samples;
        std::optional<AudioDecodeError> error;
    };
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, Entry> entries_;
    mutable int decodeCount_ = 0;
};

}  // namespace drav::platform
