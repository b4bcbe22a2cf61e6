#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/CancelToken.h"
#include "platform/HttpClient.h"
#include "speech/OpenRouterError.h"
#include "speech/SpeechResult.h"

namespace drav {

// The one client for chat completions: directly at OpenRouter with the user's key, or through
// our backend with the account's token. "preset:" models are resolved through the speech host in
// direct mode (the answers are cached for the whole process); in proxy mode the backend resolves
// them. Calls block a worker; a client may serve several calls at once.
class OpenRouterService {
public:
    struct Mode {
        enum class Kind { direct, proxy };

        static Mode direct(std::string apiKey) { return {Kind::direct, std::move(apiKey)}; }
        static Mode proxy(std::string accessToken) { return {Kind::proxy, std::move(accessToken)}; }

        Kind kind;
        // direct: the key as stored in the settings (white space allowed); proxy: the token.
        std::string credential;
    };

    struct UsageRequest {
        bool include = true;
    };

    // One item of a message's content: a text or a whole recording.
    struct Content {
        enum class Kind { text, inputAudio };

        static Content text(std::string text) { return {Kind::text, std::move(text), {}}; }
        static Content inputAudio(std::string base64, std::string format) {
            return {Kind::inputAudio, std::move(base64), std::move(format)};
        }

        Kind kind;
        std::string payload;  // the text, or the Base64 of the audio
        std::string format;   // inputAudio only
    };

    struct Message {
        std::string role;
        std::vector<Content> content;
    };

    struct ChatRequest {
        std::string model;
        std::vector<Message> messages;
        std::optional<double> temperature;
        std::optional<UsageRequest> usage;

        // The body on the wire: compact, keys in declared order, optionals left out when absent.
        // Throws JsonError for a temperature that is not finite.
        std::string encode() const;
    };

    struct ChatResult {
        std::string text;  // the first choice's content as received, never empty
        std::optional<UsageInfo> usage;
    };

    // A chat reply as far as we read it. Unknown keys are ignored; required ones and every known
    // value's type are checked.
    struct Response {
        struct Usage {
            std::optional<std::int64_t> promptTokens;
            std::optional<std::int64_t> completionTokens;
            std::optional<std::int64_t> totalTokens;
            std::optional<double> cost;
            std::optional<double> costTokens;
            std::optional<double> costUsd;

            double chosenCost() const { return costUsd.value_or(cost.value_or(0)); }
            UsageInfo usageInfo() const;
        };

        std::vector<std::optional<std::string>> choices;  // each choice's message content
        std::optional<Usage> usage;

        // Throws JsonError when the body does not decode, CancelledError once `cancel` is.
        static Response decode(std::string_view body, const platform::CancelToken& cancel = {});
    };

    // The speech host's answer to a preset recommendation.
    struct Recommend {
        std::string model;
        std::optional<double> ttlSec;

        static Recommend decode(std::string_view body);
    };

    // Both without data and in all: a server trickling bytes cannot hold a worker for longer.
    static constexpr std::chrono::seconds requestTimeout{60};
    static constexpr std::chrono::seconds sttUnhealthyFor{300};

    // In proxy mode reads BackendSelector::shared().currentBaseURL() once: main thread only.
    OpenRouterService(Mode mode, std::shared_ptr<platform::HttpClient> session);

    // Throws OpenRouterError, HttpError from the transfer (unchanged), or JsonError when the
    // request cannot be encoded.
    ChatResult chat(std::string model, const std::vector<Message>& messages,
                    std::optional<double> temperature, const platform::CancelToken& cancel) const;

    const Mode& mode() const { return mode_; }
    const std::string& chatEndpoint() const { return chatEndpoint_; }
    const std::string& creditsEndpoint() const { return creditsEndpoint_; }

    // Forgets every cached recommendation (tests).
    static void resetRecommendationCache();

private:
    std::string resolvePreset(const std::string& key, const platform::CancelToken& cancel) const;
    void markSTTUnhealthy() const;
    static bool isInvalidModelResponse(int status, std::string_view body);
    static std::optional<std::string> cachedRecommendation(const std::string& key);
    static void storeRecommendation(const std::string& key, const std::string& model,
                                    double ttlSeconds);

    Mode mode_;
    std::shared_ptr<platform::HttpClient> session_;
    std::string chatEndpoint_;
    std::string creditsEndpoint_;
};

}  // namespace drav
