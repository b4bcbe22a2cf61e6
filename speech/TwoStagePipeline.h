#pragma once

#include <memory>
#include <optional>
#include <string>

#include "speech/OpenRouterService.h"
#include "speech/SpeechPipeline.h"

namespace drav {

// First a verbatim transcript from a model that hears the recording, then a clean-up of that
// transcript by a text model.
class TwoStagePipeline final : public SpeechPipeline {
public:
    TwoStagePipeline(std::shared_ptr<const OpenRouterService> service, std::string sttModel,
                     std::string cleanupModel, std::string cleanupSystemPrompt,
                     std::string sttPrompt);

    SpeechResult transcribe(const std::filesystem::path& audioFile,
                            const platform::CancelToken& cancel) override;

    // The usage of both calls, field by field; counts stop at the largest value instead of
    // wrapping around.
    static std::optional<UsageInfo> combined(const std::optional<UsageInfo>& first,
                                             const std::optional<UsageInfo>& second);

    const std::shared_ptr<const OpenRouterService> service;
    const std::string sttModel;
    const std::string cleanupModel;
    const std::string cleanupSystemPrompt;
    const std::string sttPrompt;
};

}  // namespace drav
