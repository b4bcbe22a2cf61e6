#pragma once

#include <memory>
#include <string>

#include "speech/OpenRouterService.h"
#include "speech/SpeechPipeline.h"

namespace drav {

// Transcribes and cleans up in one chat call that hears the recording.
class SinglePassPipeline final : public SpeechPipeline {
public:
    SinglePassPipeline(std::shared_ptr<const OpenRouterService> service, std::string model,
                       std::string systemPrompt);

    SpeechResult transcribe(const std::filesystem::path& audioFile,
                            const platform::CancelToken& cancel) override;

    const std::shared_ptr<const OpenRouterService> service;
    const std::string model;
    const std::string systemPrompt;
};

}  // namespace drav
