#pragma once

#include "speech/SpeechPipeline.h"
#include "speech/WhisperModel.h"

namespace drav {

// The local preset: recognition on this machine through the shared engine cache, no network.
class LocalWhisperPipeline final : public SpeechPipeline {
public:
    explicit LocalWhisperPipeline(WhisperModel model) : model(model) {}

    // The engine's text as it stands, and no usage: local recognition costs nothing.
    SpeechResult transcribe(const std::filesystem::path& audioFile,
                            const platform::CancelToken& cancel) override;

    const WhisperModel model;
};

}  // namespace drav
