#pragma once

#include <filesystem>

#include "base/CancelToken.h"
#include "speech/SpeechResult.h"

namespace drav {

// One way of turning a finished recording into text. A pipeline is built for one dictation and
// run once.
class SpeechPipeline {
public:
    virtual ~SpeechPipeline() = default;

    // Blocks on a worker until the text is there. Reads the audio file and leaves it where it is.
    // Throws what went wrong (CancelledError once the token is cancelled); no partial result.
    virtual SpeechResult transcribe(const std::filesystem::path& audioFile,
                                    const platform::CancelToken& cancel) = 0;
};

}  // namespace drav
