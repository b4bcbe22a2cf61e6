/*
 * Sends the recording and the system prompt in a single chat call and returns the trimmed reply
 * with its usage. Reading the audio and the call both run inside cancellable with the caller's
 * token.
 */
#include "speech/SinglePassPipeline.h"

#include "base/Text.h"
#include "speech/CloudPipeline.h"

namespace drav {

SinglePassPipeline::SinglePassPipeline(std::shared_ptr<const OpenRouterService> service,
                                       std::string model, std::string systemPrompt)
    : service(std::move(service)), model(std::move(model)), systemPrompt(std::move(systemPrompt)) {}

SpeechResult SinglePassPipeline::transcribe(const std::filesystem::path& audioFile,
                                            const platform::CancelToken& cancel) {
    return cancellable(cancel, [&] {
        using Content = OpenRouterService::Content;
        const std::vector<OpenRouterService::Message> messages{
            {"system", {Content::text(systemPrompt)}},
            {"user",
             {Content::text("Транскрибируй и почисти эту голосовую диктовку."),
              recordingContent(audioFile)}},
        };
        auto reply = service->chat(model, messages, 0.2, cancel);
        // chat() refuses an empty reply but accepts one of white space alone, which trimming turns
        // into an empty text here.
        return SpeechResult{platform::trimWhitespaceAndNewlines(reply.text), reply.usage};
    });
}

}  // namespace drav
