/*
 * Turns a recording into clean text with two chat calls that run in sequence: the first hears the
 * audio, the second rewrites the trimmed transcript. Each call has its own model and system
 * prompt, and both share the one service and the cancel token. The usage of the two calls is added
 * up for the result, and a recording without words ends after the first call.
 */
#include "speech/TwoStagePipeline.h"

#include <cmath>
#include <limits>

#include "base/Text.h"
#include "speech/CloudPipeline.h"

namespace drav {
namespace {

// Two numbers can only overflow when their signs agree, so the sign of `b` alone picks the limit:
// the largest value plus 1 stays the largest value.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

TwoStagePipeline::TwoStagePipeline(std::shared_ptr<const OpenRouterService> service,
                                   std::string sttModel, std::string cleanupModel,
                                   std::string cleanupSystemPrompt, std::string sttPrompt)
    : service(std::move(service)),
      sttModel(std::move(sttModel)),
      cleanupModel(std::move(cleanupModel)),
      cleanupSystemPrompt(std::move(cleanupSystemPrompt)),
      sttPrompt(std::move(sttPrompt)) {}

std::optional<UsageInfo> TwoStagePipeline::combined(const std::optional<UsageInfo>& first,
                                                    const std::optional<UsageInfo>& second) {
    // With one usage missing the other is returned unchanged; with both missing the result is
    // empty too.
    if (!first) return second;
    if (!second) return first;
    double cost = first->costUSD + second->costUSD;
    // Two finite costs can still add up to infinity, which is cut back to the largest finite
    // double of the same sign.
    if (std::isinf(cost)) cost = std::copysign(std::numeric_limits<double>::max(), cost);
    return UsageInfo{saturatingSum(first->promptTokens, second->promptTokens),
                     saturatingSum(first->completionTokens, second->completionTokens),
                     saturatingSum(first->totalTokens, second->totalTokens), cost};
}

SpeechResult TwoStagePipeline::transcribe(const std::filesystem::path& audioFile,
                                          const platform::CancelToken& cancel) {
    return cancellable(cancel, [&] {
        using Content = OpenRouterService::Content;
        // Declared outside the block so that it outlives the messages; a throwing call leaves the
        // lambda, so the code below the block always finds a value.
        std::optional<OpenRouterService::ChatResult> heard;
        {
            // The recording leaves memory as soon as stage 1 is done with it.
            const std::vector<OpenRouterService::Message> messages{
                {"system", {Content::text(sttPrompt)}},
                {"user", {Content::text("Распознай эту речь."), recordingContent(audioFile)}},
            };
            heard = service->chat(sttModel, messages, 0.0, cancel);
        }
        std::string transcript = platform::trimWhitespaceAndNewlines(heard->text);
        // Nothing was heard, so there is nothing to clean up; the first call's usage is still
        // reported.
        if (transcript.empty()) return SpeechResult{"", heard->usage};

        const std::vector<OpenRouterService::Message> messages{
            {"system", {Content::text(cleanupSystemPrompt)}},
            {"user", {Content::text(std::move(transcript))}},
        };
        const auto cleaned = service->chat(cleanupModel, messages, 0.2, cancel);
        return SpeechResult{platform::trimWhitespaceAndNewlines(cleaned.text),
                            combined(heard->usage, cleaned.usage)};
    });
}

}  // namespace drav
