/*
 * Sends one chat completion per chat() call and turns the reply into text plus usage, or into a
 * typed error. A direct call with a "preset:" model first resolves it to a concrete model through
 * a process-wide cache or a request to the speech host; a proxied call sends the name as it is.
 * The request is then encoded, sent and checked in a fixed order: transport failure, HTTP status,
 * JSON shape, missing content. The instance's fields are not changed after construction, so
 * concurrent calls share only the locked cache and the HTTP client. Failures that point at the
 * speech host also flag it as unhealthy for later choices.
 */
#include "speech/OpenRouterService.h"

#include <cmath>
#include <map>
#include <mutex>

#include "base/Clock.h"
#include "platform/Endpoints.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "base/Numbers.h"
#include "platform/Platform.h"
#include "base/Text.h"
#include "speech/BackendSelector.h"

namespace drav {
namespace json = platform::json;
using platform::HttpError;

namespace {

// chat() tests for this prefix and resolvePreset() cuts off exactly its length, so "preset:fast"
// is asked for as "fast" while the cache key stays the full "preset:fast".
constexpr std::string_view presetPrefix = "preset:";
// Past this a recommendation is asked for again anyway; also keeps the expiry within a time
// point's range whatever the speech host says.
constexpr double longestRecommendationTtl = 30.0 * 24 * 3600;

// A resolved model name with the absolute moment from which it no longer counts. Expired entries
// are not erased; the next store under the same key overwrites them.
struct Recommendation {
    std::string model;
    std::chrono::system_clock::time_point expires;
};

// The lock guards entries and is held only for a map operation, not during a request, so a slow
// speech host does not stall calls whose preset is already cached.
struct RecommendCache {
    std::mutex lock;
    std::map<std::string, Recommendation> entries;
};

// The first use creates the cache and registers its reset, once even if several threads arrive
// together. The object is not deleted, so a worker still running at process exit does not meet a
// destroyed map.
RecommendCache& recommendCache() {
    static RecommendCache* cache = [] {
        platform::Platform::addSingletonReset(OpenRouterService::resetRecommendationCache);
        return new RecommendCache;
    }();
    return *cache;
}

// One part of a message on the wire. A text sits directly under "text", whereas audio is nested:
// payload and format go into an object under "input_audio".
json::Value contentJson(const OpenRouterService::Content& content) {
    json::Value value = json::Value::object();
    switch (content.kind) {
        case OpenRouterService::Content::Kind::text:
            value["type"] = "text";
            value["text"] = content.payload;
            break;
        case OpenRouterService::Content::Kind::inputAudio: {
            value["type"] = "input_audio";
            json::Value audio = json::Value::object();
            audio["data"] = content.payload;
            audio["format"] = content.format;
            value["input_audio"] = std::move(audio);
            break;
        }
    }
    return value;
}

// The body of a reply as text, without our credential should the server quote it: empty when
// it is not UTF-8.
std::string bodyText(const std::string& body, std::string_view credential) {
    return platform::isValidUtf8(body) ? platform::maskingSecrets(body, {credential})
                                       : std::string();
}

// What RFC 3986 allows in a query: a name outside this would make a different or no address.
bool isQueryText(std::string_view text) {
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphaNumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Everything else fails unless it is a percent escape: a space, a non-ASCII byte or "#",
        // which would start a fragment and cut the name short.
        if (alphaNumeric ||
            std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos) {
            continue;
        }
        // The bound requires both hex digits to exist: "a%20b" passes, while in "a%2" the escape
        // starts at 1, 1 + 2 is not below the length 3, and the name is refused.
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// These two kinds mean the request itself was unusable, so they say nothing about the host's
// health and must not mark it unhealthy.
bool nothingLeftTheMachine(const HttpError& error) {
    return error.kind == HttpError::Kind::invalidHeader || error.kind == HttpError::Kind::badUrl;
}

}  // namespace

// ----- Wire records -----

std::string OpenRouterService::ChatRequest::encode() const {
    json::Value body = json::Value::object();
    body["model"] = model;
    json::Value list = json::Value::array();
    for (const auto& message : messages) {
        json::Value item = json::Value::object();
        item["role"] = message.role;
        json::Value content = json::Value::array();
        for (const auto& part : message.content) content.push_back(contentJson(part));
        item["content"] = std::move(content);
        list.push_back(std::move(item));
    }
    body["messages"] = std::move(list);
    // An absent temperature leaves the key out altogether, while an explicit 0 is sent, since the
    // optional is tested and not its number.
    if (temperature) body["temperature"] = *temperature;
    if (usage) body["usage"] = json::Value::object({{"include", usage->include}});
    return json::encode(body);
}

// Counts the reply left out become 0, so a caller cannot tell an unreported count from a real
// zero. For the cost, cost_usd wins over cost: 0.02 and 0.5 give 0.02.
UsageInfo OpenRouterService::Response::Usage::usageInfo() const {
    return UsageInfo{promptTokens.value_or(0), completionTokens.value_or(0),
                     totalTokens.value_or(0), chosenCost()};
}

OpenRouterService::Response OpenRouterService::Response::decode(
    std::string_view body, const platform::CancelToken& cancel) {
    const json::Value root = json::parse(body, cancel);
    json::asObject(root);
    Response response;
    response.choices = json::required(root, "choices", [](const json::Value& list) {
        return json::arrayOf(list, [](const json::Value& choice) {
            return json::required(choice, "message", [](const json::Value& message) {
                json::asObject(message);
                // A choice without content still takes its place in the list as an empty optional.
                // That keeps a well-formed reply with no text apart from a malformed one: chat()
                // reports the first as noContent and the second as decodingFailed.
                return json::optional<std::string>(message, "content");
            });
        });
    });
    response.usage = json::optional(root, "usage", [](const json::Value& value) {
        json::asObject(value);
        Usage usage;
        usage.promptTokens = json::optional<std::int64_t>(value, "prompt_tokens");
        usage.completionTokens = json::optional<std::int64_t>(value, "completion_tokens");
        usage.totalTokens = json::optional<std::int64_t>(value, "total_tokens");
        usage.cost = json::optional<double>(value, "cost");
        usage.costTokens = json::optional<double>(value, "cost_tokens");
        usage.costUsd = json::optional<double>(value, "cost_usd");
        return usage;
    });
    return response;
}

OpenRouterService::Recommend OpenRouterService::Recommend::decode(std::string_view body) {
    const json::Value root = json::parse(body);
    json::asObject(root);
    return Recommend{json::required<std::string>(root, "model"),
                     json::optional<double>(root, "ttl_sec")};
}

// ----- The client -----

OpenRouterService::OpenRouterService(Mode mode, std::shared_ptr<platform::HttpClient> session)
    : mode_(std::move(mode)), session_(std::move(session)) {
    if (mode_.kind == Mode::Kind::direct) {
        const auto openRouter = platform::Endpoints::fromEnvironment().openRouter;
        chatEndpoint_ = openRouter.url("/api/v1/chat/completions");
        creditsEndpoint_ = openRouter.url("/api/v1/credits");
    } else {
        // Read once: this client keeps its host even if the choice changes meanwhile.
        const std::string base = BackendSelector::shared().currentBaseURL();
        chatEndpoint_ = base + "/api/openrouter/v1/chat/completions";
        creditsEndpoint_ = base + "/api/openrouter/v1/credits";
    }
}

void OpenRouterService::resetRecommendationCache() {
    auto& cache = recommendCache();
    std::lock_guard guard(cache.lock);
    cache.entries.clear();
}

OpenRouterService::ChatResult OpenRouterService::chat(std::string model,
                                                      const std::vector<Message>& messages,
                                                      std::optional<double> temperature,
                                                      const platform::CancelToken& cancel) const {
    // Must come before the body is encoded, as the resolved name replaces the preset from here on,
    // in the request, the log and any invalidModel error.
    if (mode_.kind == Mode::Kind::direct && startsWith(model, presetPrefix)) {
        model = resolvePreset(model, cancel);
    }

    platform::HttpRequest request;
    request.method = platform::HttpRequest::Method::post;
    request.url = chatEndpoint_;
    request.idleTimeout = requestTimeout;
    request.totalTimeout = requestTimeout;
    request.headers = {{"Content-Type", "application/json"}};
    // The trimmed key serves both the header and the masking of error bodies, so the text searched
    // for is exactly the text that was sent. A proxy token is used unchanged.
    const std::string credential = mode_.kind == Mode::Kind::direct
                                       ? platform::trimWhitespaceAndNewlines(mode_.credential)
                                       : mode_.credential;
    if (mode_.kind == Mode::Kind::direct) {
        const std::string& key = credential;
        // Tested after trimming, so a key made only of spaces or line breaks counts as missing.
        if (key.empty()) {
            platform::log().error("OpenRouter: missing API key");
            throw OpenRouterError::missingApiKey();
        }
        request.headers.emplace_back("Authorization", "Bearer " + key);
        request.headers.emplace_back("HTTP-Referer", "https://localhost");
        request.headers.emplace_back("X-Title", "Dravik");
    } else {
        if (mode_.credential.empty()) throw OpenRouterError::missingApiKey();
        request.headers.emplace_back("Authorization", "Bearer " + mode_.credential);
    }

    request.body = ChatRequest{model, messages, temperature, UsageRequest{true}}.encode();
    platform::log().info("OpenRouter request: model=" +
                         platform::escapingControlCharacters(platform::repairUtf8(model)) +
                         ", bodySize=" + std::to_string(request.body.size()) + " bytes");

    platform::HttpResponse response;
    try {
        response = session_->send(request, cancel);
    } catch (const HttpError& error) {
        // Any other transport failure may be the host's fault. The mark is posted before the
        // rethrow, which passes the original exception on unchanged.
        if (!nothingLeftTheMachine(error)) markSTTUnhealthy();
        throw;
    }
    platform::log().info("OpenRouter response: " + std::to_string(response.status) + ", " +
                         std::to_string(response.body.size()) + " bytes");

    if (response.status < 200 || response.status > 299) {
        // Masked before it is logged or stored, because the error keeps the body and may show it
        // to the user. A body that is not UTF-8 becomes empty and so cannot match an invalid-model
        // phrase.
        std::string body = bodyText(response.body, credential);
        platform::log().error(
            "OpenRouter " + std::to_string(response.status) + ": " +
            platform::escapingControlCharacters(platform::firstCharacters(body, 500)));
        // Only 5xx counts against the host; a 401 or 404 shows that it is answering.
        if (response.status >= 500) markSTTUnhealthy();
        if (isInvalidModelResponse(response.status, body)) {
            throw OpenRouterError::invalidModel(model);
        }
        throw OpenRouterError::badResponse(response.status, std::move(body));
    }

    Response decoded;
    try {
        decoded = Response::decode(response.body, cancel);
    } catch (const json::JsonError&) {
        throw OpenRouterError::decodingFailed();
    }
    // The order matters: front() needs a non-empty list, and the string may be looked at only once
    // the optional is known to hold one. Later choices are ignored, even when the first is empty.
    if (decoded.choices.empty() || !decoded.choices.front() || decoded.choices.front()->empty()) {
        throw OpenRouterError::noContent();
    }

    ChatResult result{std::move(*decoded.choices.front()), std::nullopt};
    if (decoded.usage) {
        const auto& usage = *decoded.usage;
        // In this log line a cost_tokens of -1 means the reply had none; the other missing values
        // print as 0.
        platform::log().info(
            "OpenRouter usage: prompt=" + std::to_string(usage.promptTokens.value_or(0)) +
            ", completion=" + std::to_string(usage.completionTokens.value_or(0)) +
            ", cost=" + platform::formatShortest(usage.chosenCost()) +
            "$, cost_tokens=" + platform::formatShortest(usage.costTokens.value_or(-1.0)));
        result.usage = usage.usageInfo();
    }
    return result;
}

// Both the status and the wording must fit, in any letter case: 404 with "Model not found" is an
// invalid model, while the same text with 500, or a 404 with other text, stays a badResponse.
bool OpenRouterService::isInvalidModelResponse(int status, std::string_view body) {
    if (status != 400 && status != 404) return false;
    const std::string lower = platform::lowercased(body);
    for (const char* phrase :
         {"not a valid model", "model not found", "no endpoints found", "invalid model"}) {
        if (lower.find(phrase) != std::string::npos) return true;
    }
    return false;
}

std::optional<std::string> OpenRouterService::cachedRecommendation(const std::string& key) {
    auto& cache = recommendCache();
    const auto now = platform::clock().now();
    std::lock_guard guard(cache.lock);
    const auto found = cache.entries.find(key);
    // The comparison is strict, so an entry stored with a lifetime of 0 has expired even when
    // looked up at the same instant.
    if (found == cache.entries.end() || !(found->second.expires > now)) return std::nullopt;
    return found->second.model;
}

void OpenRouterService::storeRecommendation(const std::string& key, const std::string& model,
                                            double ttlSeconds) {
    auto& cache = recommendCache();
    // The cast from floating-point seconds has no range check; resolvePreset() bounds the lifetime
    // before calling.
    const auto expires =
        platform::clock().now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      std::chrono::duration<double>(ttlSeconds));
    std::lock_guard guard(cache.lock);
    cache.entries[key] = Recommendation{model, expires};
}

std::string OpenRouterService::resolvePreset(const std::string& key,
                                             const platform::CancelToken& cancel) const {
    // Lookup and store lock separately, so two calls that miss together both ask the host, and the
    // later store wins.
    if (auto cached = cachedRecommendation(key)) return *cached;

    const std::string name = key.substr(presetPrefix.size());
    const std::string url =
        platform::Endpoints::fromEnvironment().speech.url("/api/router/recommend") +
        "?preset=" + name;
    // The name is appended without escaping, so it has to be valid query text already. A refusal
    // happens before anything is sent and carries status -1, as there was no HTTP reply.
    if (!isQueryText(name) || !platform::Origin::of(url)) {
        throw OpenRouterError::badResponse(-1, "bad recommend url");
    }

    // No authorization header is set here, so the user's key does not go to the speech host.
    platform::HttpRequest request;
    request.url = url;
    request.idleTimeout = requestTimeout;
    request.totalTimeout = requestTimeout;
    const auto response = session_->send(request, cancel);
    if (response.status < 200 || response.status > 299) {
        throw OpenRouterError::badResponse(
            response.status, "recommend: " + platform::firstCharacters(
                                                 bodyText(response.body, mode_.credential), 200));
    }

    Recommend recommend;
    try {
        recommend = Recommend::decode(response.body);
    } catch (const json::JsonError&) {
        throw OpenRouterError::decodingFailed();
    }
    // A reply without a lifetime is kept for a minute. With the bounds below, -5 becomes 0 and 1e9
    // becomes 2592000, the 30 days.
    double ttl = recommend.ttlSec.value_or(60);
    // Negative means "ask again next time"; the top keeps the expiry a representable date.
    if (std::isnan(ttl) || ttl < 0) ttl = 0;
    if (ttl > longestRecommendationTtl) ttl = longestRecommendationTtl;
    storeRecommendation(key, recommend.model, ttl);
    platform::log().info("OpenRouter direct: resolved " +
                         platform::escapingControlCharacters(platform::repairUtf8(key)) + " → " +
                         platform::escapingControlCharacters(recommend.model) +
                         " (ttl=" + std::to_string(static_cast<std::int64_t>(ttl)) + "s)");
    return recommend.model;
}

void OpenRouterService::markSTTUnhealthy() const {
    // Only a proxied call can have gone to the speech host; compared as origins, so a look-alike
    // host name elsewhere in the address does not count.
    if (mode_.kind != Mode::Kind::proxy) return;
    // A base URL on another host fails this comparison and is not marked, since the mark speaks of
    // the speech host alone.
    const auto speech = platform::Endpoints::fromEnvironment().speech;
    const auto called = platform::Origin::of(chatEndpoint_);
    if (!called || !(*called == speech)) return;
    // Posted, never awaited: the failure this call is about to report is delivered through the
    // same queue afterwards, so the mark is in place before anyone hears of it.
    platform::mainQueue().post([] {
        // The window counts from when the queue runs this, and a further failure moves it forward:
        // marks at 12:00 and 12:03 end at 12:08.
        BackendSelector::shared().sttUnhealthyUntil = platform::clock().now() + sttUnhealthyFor;
        platform::log().error("BackendSelector: STT marked unhealthy for 5 min");
    });
}

}  // namespace drav
