/*
 * Tests a chat client that talks to OpenRouter directly with the user's key, or through one of our
 * two hosts with a token. Two scripted servers stand in for the outside: `speech` plays the speech
 * host and OpenRouter itself, `web` the main host, and both record what they were sent. In direct
 * mode a preset is first resolved to a model by a recommendation request, whose answer is cached
 * across clients; the proxy gets presets as they are. Failures of the speech host mark it
 * unhealthy in the shared selector through the main queue, so tests run the queue before they read
 * the mark. Other tests cover errors, usage, secrets in the log and cancels.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/Background.h"
#include "platform/HttpClient.h"
#include "speech/BackendSelector.h"
#include "speech/OpenRouterService.h"
#include "tests/speech/CloudTestSupport.h"

namespace drav {
namespace {

using namespace std::chrono_literals;
using platform::HttpError;
using platform::Log;
using test::chatReply;
using test::directPath;
using test::errorOf;
using test::healthPath;
using test::proxyPath;
using test::recommendPath;
using Content = OpenRouterService::Content;
using RouterKind = OpenRouterError::Kind;

// The slash in the second text is there for the body check: the request must carry it as "\/".
const std::vector<OpenRouterService::Message> messages{
    {"system", {Content::text("prompt")}},
    {"user", {Content::text("hello / world")}},
};

// A port on 127.0.0.1 that nothing listens on (a server that went away).
std::string closedOrigin() {
    std::string origin;
    {
        // The server lives in the inner block only, so its port is closed again when the address
        // is returned and a connection to it is refused.
        test::LoopbackServer gone([](httplib::Server&) {});
        origin = gone.origin();
    }
    return origin;
}

// Gives both servers a good answer on their chat paths. A test replaces just the replies it is
// about.
class OpenRouterServiceTest : public test::CloudTest {
protected:
    void SetUp() override {
        // Direct requests arrive at the speech server too, on a path of their own, so `directPath`
        // and `proxyPath` tell the two modes apart.
        speech.reply(directPath, 200, chatReply("текст"));
        speech.reply(proxyPath, 200, chatReply("текст"));
        web.reply(proxyPath, 200, chatReply("текст"));
    }
};

TEST_F(OpenRouterServiceTest, DirectRequestCarriesTheTrimmedKeyAndOurAttribution) {
    const auto result =
        direct("  sk-or-1\n\t")
            ->chat("google/gemini-2.5-flash-lite", messages, 0.2, platform::CancelToken());
    EXPECT_EQ(result.text, "текст");
    // This reply carries no usage object, so the result has none, though the request did ask for
    // it.
    EXPECT_FALSE(result.usage);

    const auto received = speech.requestsTo(directPath);
    ASSERT_EQ(received.size(), 1u);
    const auto& request = received[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The spaces, the line break and the tab around the key are gone. Inside a header a line break
    // would end the value early.
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-or-1");
    EXPECT_EQ(request.header("HTTP-Referer"), "https://localhost");
    EXPECT_EQ(request.header("X-Title"), "Dravik");
    // Compares the exact text, so the order of the keys, the escaped slashes and the form of the
    // number 0.2 are all fixed. A change in the JSON writer shows up here first.
    EXPECT_EQ(
        request.body,
        R"({"model":"google\/gemini-2.5-flash-lite","messages":[{"role":"system","content":[{"type":"text","text":"prompt"}]},{"role":"user","content":[{"type":"text","text":"hello \/ world"}]}],"temperature":0.2,"usage":{"include":true}})");
    // The log gets the size of the body and not the body, which holds what the user said.
    EXPECT_TRUE(platform.log().contains(
        Log::Level::info, "OpenRouter request: model=google/gemini-2.5-flash-lite, bodySize=" +
                              std::to_string(request.body.size()) + " bytes"));
    EXPECT_TRUE(platform.log().contains(
        Log::Level::info,
        "OpenRouter response: 200, " + std::to_string(chatReply("текст").size()) + " bytes"));
    // The key never reaches the log.
    for (const auto& line : platform.log().texts())
        EXPECT_EQ(line.find("sk-or-1"), std::string::npos);
}

TEST_F(OpenRouterServiceTest, ProxyRequestCarriesTheTokenOnlyAndLeavesPresetsToTheBackend) {
    // No measured choice yet: the main host.
    const auto service = proxy(" token");
    // The endpoint is fixed when the client is built; reading it sends nothing.
    EXPECT_EQ(service->chatEndpoint(), web.origin() + proxyPath);
    EXPECT_EQ(service->creditsEndpoint(), web.origin() + "/api/openrouter/v1/credits");
    service->chat("preset:fast-audio", messages, 0.0, platform::CancelToken());

    EXPECT_TRUE(speech.targets().empty());  // no recommendation asked
    const auto received = web.requestsTo(proxyPath);
    ASSERT_EQ(received.size(), 1u);
    // Two spaces: one after "Bearer" and one that belongs to the token. Unlike the direct key, the
    // token is sent as it was given.
    EXPECT_EQ(received[0].header("Authorization"), "Bearer  token");
    // The two attribution headers are meant for OpenRouter and go out in direct mode only.
    EXPECT_FALSE(received[0].hasHeader("HTTP-Referer"));
    EXPECT_FALSE(received[0].hasHeader("X-Title"));
    EXPECT_NE(received[0].body.find(R"("model":"preset:fast-audio")"), std::string::npos);
    // A whole number still gets a decimal point, "0.0" and not "0".
    EXPECT_NE(received[0].body.find(R"("temperature":0.0)"), std::string::npos);
}

TEST_F(OpenRouterServiceTest, ProxyKeepsTheHostItWasBuiltWith) {
    storeChoice("stt");
    const auto service = proxy();
    EXPECT_EQ(service->chatEndpoint(), speech.origin() + proxyPath);
    // The host becomes unhealthy after the client was built. The old client must still use it,
    // while the client built at the end of the test avoids it.
    BackendSelector::shared().sttUnhealthyUntil = platform.clock().now() + 1h;
    service->chat("m", messages, 0.2, platform::CancelToken());
    EXPECT_EQ(speech.requestsTo(proxyPath).size(), 1u);
    EXPECT_EQ(proxy()->chatEndpoint(), web.origin() + proxyPath);
}

TEST_F(OpenRouterServiceTest, AKeyOfWhiteSpaceOrLineBreaksIsMissingAndSendsNothing) {
    // `logged` tells the modes apart: a missing direct key writes an error line, a missing proxy
    // token fails with the same kind but silently.
    struct CredentialCase {
        OpenRouterService::Mode mode;
        bool logged;
    };
    // Blank covers more than ASCII: U+2028 is a line separator and U+00A0 a no-break space, and a
    // key made of just these counts as missing.
    const CredentialCase cases[] = {
        {OpenRouterService::Mode::direct(""), true},
        {OpenRouterService::Mode::direct(" \t\n\r "), true},
        {OpenRouterService::Mode::direct("\u2028\u00a0"), true},
        {OpenRouterService::Mode::proxy(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.credential);
        platform.log().clear();
        const OpenRouterService service(c.mode, platform.platform().httpClient);
        const auto error = errorOf<OpenRouterError>(
            [&] { service.chat("m", messages, 0.2, platform::CancelToken()); });
        EXPECT_EQ(error.kind, RouterKind::missingApiKey);
        EXPECT_EQ(platform.log().contains(Log::Level::error, "OpenRouter: missing API key"),
                  c.logged);
        // Counts all lines, so a request line written before the key check would fail here.
        EXPECT_EQ(platform.log().lines().size(), c.logged ? 1u : 0u);
    }
    // After the loop, so it holds for all four credentials and both hosts.
    EXPECT_TRUE(speech.targets().empty());
    EXPECT_TRUE(web.targets().empty());
}

TEST_F(OpenRouterServiceTest, PresetIsResolvedBeforeTheKeyIsLookedAt) {
    // The recommendation works, so the missing key is the only thing that can stop the call.
    speech.reply(recommendPath, 200, R"({"model":"google/gemini-2.5-flash"})");
    const auto error = errorOf<OpenRouterError>(
        [&] { direct("  ")->chat("preset:fast-audio", messages, 0.2, platform::CancelToken()); });
    EXPECT_EQ(error.kind, RouterKind::missingApiKey);
    // The recommendation was asked although the key is blank, and the chat request was not sent:
    // the preset is resolved first, the key checked second.
    EXPECT_EQ(speech.targets(),
              std::vector<std::string>{"/api/router/recommend?preset=fast-audio"});
}

TEST_F(OpenRouterServiceTest, ARecommendationServesItsLifetimeThenIsAskedAgain) {
    speech.reply(recommendPath, 200, R"({"model":"google/gemini-2.5-flash","ttl_sec":120})");
    // The second answer, given from the second request on, names no lifetime, so the default of 60
    // s applies; the log check below shows it.
    speech.thenReply(recommendPath, 200, R"({"model":"openai/gpt-4o-audio"})");
    const auto service = direct();
    service->chat("preset:fast-audio", messages, 0.2, platform::CancelToken());
    // At 119 s the answer is one second short of its end and is still used. The next step reaches
    // exactly 120 s, where it has expired.
    platform.clock().advance(119s);
    // A new client finds the answer that the first one fetched, so the cache is shared between
    // clients.
    direct()->chat("preset:fast-audio", messages, 0.2, platform::CancelToken());
    platform.clock().advance(1s);
    service->chat("preset:fast-audio", messages, 0.2, platform::CancelToken());

    // The full order of requests: one recommendation serves two chats, then a second one is asked
    // before the third chat.
    EXPECT_EQ(speech.targets(), (std::vector<std::string>{
                                    "/api/router/recommend?preset=fast-audio",
                                    directPath,
                                    directPath,
                                    "/api/router/recommend?preset=fast-audio",
                                    directPath,
                                }));
    const auto posts = speech.requestsTo(directPath);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_NE(posts[0].body.find(R"("model":"google\/gemini-2.5-flash")"), std::string::npos);
    EXPECT_NE(posts[1].body.find(R"("model":"google\/gemini-2.5-flash")"), std::string::npos);
    EXPECT_NE(posts[2].body.find(R"("model":"openai\/gpt-4o-audio")"), std::string::npos);
    const auto recommends = speech.requestsTo(recommendPath);
    ASSERT_EQ(recommends.size(), 2u);
    // The user's key belongs to OpenRouter, so it is not sent along with the question for a model.
    EXPECT_FALSE(recommends[0].hasHeader("Authorization"));
    EXPECT_TRUE(platform.log().contains(
        Log::Level::info,
        "OpenRouter direct: resolved preset:fast-audio → google/gemini-2.5-flash (ttl=120s)"));
    EXPECT_TRUE(platform.log().contains(
        Log::Level::info,
        "OpenRouter direct: resolved preset:fast-audio → openai/gpt-4o-audio (ttl=60s)"));
    EXPECT_TRUE(platform.log().contains(Log::Level::info,
                                        "OpenRouter request: model=openai/gpt-4o-audio, bodySize=" +
                                            std::to_string(posts[2].body.size()) + " bytes"));
}

TEST_F(OpenRouterServiceTest, RecommendationLifetimesAreClampedReplacingUnboundedTtl) {
    // Negative, huge or fractional lifetimes neither overflow the expiry nor live forever.
    struct TtlCase {
        // Placed in the JSON reply as it stands, so numbers that fit no integer type can be tried
        // as well.
        const char* ttl;
        const char* logged;
        double askedAgainAfter;  // seconds; 0: the very next call asks again
    };
    // Below zero becomes 0, and the upper limit is 2592000 s, which is 30 days. 30.9 is logged as
    // 30 but lives its fraction too: it is still used at 30.5 s and asked again at 31.5 s.
    const TtlCase cases[] = {
        {"0", "0", 0},
        {"-5", "0", 0},
        {"-1e300", "0", 0},
        {"30.9", "30", 31},
        {"1e300", "2592000", 2592000},
        {"9223372036854775807", "2592000", 2592000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ttl);
        // The cache is shared and the fake clock moves on by small steps only, so an answer with a
        // long lifetime could otherwise serve the next case.
        OpenRouterService::resetRecommendationCache();
        platform.log().clear();
        speech.reply(recommendPath, 200, std::string(R"({"model":"x/y","ttl_sec":)") + c.ttl + "}");
        const auto service = direct();
        const auto asked = [&] { return speech.requestsTo(recommendPath).size(); };
        // The server keeps its record over all cases, so the counts are taken relative to this
        // one.
        const auto before = asked();
        service->chat("preset:cheap-audio", messages, 0.2, platform::CancelToken());
        EXPECT_TRUE(platform.log().contains(
            Log::Level::info,
            std::string("OpenRouter direct: resolved preset:cheap-audio → x/y (ttl=") + c.logged +
                "s)"));
        if (c.askedAgainAfter > 0) {
            // Half a second before the limit the answer must still be used. The second added below
            // goes half a second past it: 2592000 - 0.5 + 1 = 2592000.5.
            platform.clock().advance(std::chrono::duration<double>(c.askedAgainAfter - 0.5));
            service->chat("preset:cheap-audio", messages, 0.2, platform::CancelToken());
            EXPECT_EQ(asked(), before + 1);
            platform.clock().advance(1s);
        }
        service->chat("preset:cheap-audio", messages, 0.2, platform::CancelToken());
        // One request for the first call and one after expiry. For a lifetime of 0 the second call
        // already asks again, with no step of the clock.
        EXPECT_EQ(asked(), before + 2);
    }
}

TEST_F(OpenRouterServiceTest, AFailedRecommendationEndsTheCallWithoutAFallback) {
    const std::string longBody(1000, 'e');
    // `errorStatus` and `errorBody` are 0 and empty for a reply that cannot be decoded, because
    // that kind of error carries neither.
    struct RecommendCase {
        const char* what;
        int status;
        std::string body;
        RouterKind kind;
        int errorStatus;
        std::string errorBody;
    };
    // The body is cut to 200 characters, so a long page does not fill the error message. Bytes
    // that are not UTF-8 leave an empty text, and just the "recommend: " in front remains.
    const RecommendCase cases[] = {
        {"a server error keeps 200 characters", 500, longBody, RouterKind::badResponse, 500,
         "recommend: " + std::string(200, 'e')},
        {"a short body is kept whole", 404, "nope", RouterKind::badResponse, 404, "recommend: nope"},
        {"a body that is not UTF-8 is kept empty", 502, "\xff\xfe", RouterKind::badResponse, 502,
         "recommend: "},
        {"no model in the reply", 200, R"({"ttl_sec":5})", RouterKind::decodingFailed, 0, ""},
        {"not JSON", 200, "<html>", RouterKind::decodingFailed, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        speech.reply(recommendPath, c.status, c.body);
        const auto error = errorOf<OpenRouterError>(
            [&] { direct()->chat("preset:fast-audio", messages, 0.2, platform::CancelToken()); });
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.status, c.errorStatus);
        EXPECT_EQ(error.body, c.errorBody);
    }
    EXPECT_EQ(
        OpenRouterError::badResponse(500, "recommend: " + std::string(200, 'e')).description(),
        "OpenRouter ответил 500: recommend: " + std::string(200, 'e'));
    // Without a model there is nothing to send, and no default model steps in.
    EXPECT_TRUE(speech.requestsTo(directPath).empty());
}

TEST_F(OpenRouterServiceTest, APresetNameThatMakesNoAddressIsRefusedUnsent) {
    // A space, a "#", letters outside ASCII, a line break and a percent sign: each would break the
    // address or change its meaning if it were put in as it is.
    for (const char* model :
         {"preset:fast audio", "preset:fast#audio", "preset:быстро", "preset:a\nb", "preset:50%"}) {
        SCOPED_TRACE(model);
        const auto error = errorOf<OpenRouterError>(
            [&] { direct()->chat(model, messages, 0.2, platform::CancelToken()); });
        EXPECT_EQ(error.kind, RouterKind::badResponse);
        // There was no reply and so no HTTP status; -1 marks that, and the body names the reason.
        EXPECT_EQ(error.status, -1);
        EXPECT_EQ(error.body, "bad recommend url");
    }
    EXPECT_TRUE(speech.targets().empty());
}

TEST_F(OpenRouterServiceTest, ARecommendationTransportErrorIsPassedOnAndMarksNothing) {
    // Points the speech host at a closed port for as long as `gone` is in scope. It has to come
    // before the call, which reads the address.
    test::ScopedEnvironment gone("DRAV_SPEECH_HOST", closedOrigin());
    // The transport's own error type comes through, not wrapped as an OpenRouterError, so a caller
    // has to handle both types.
    const auto error = errorOf<HttpError>(
        [&] { direct()->chat("preset:fast-audio", messages, 0.2, platform::CancelToken()); });
    EXPECT_EQ(error.kind, HttpError::Kind::cannotConnect);
    // A mark travels over the main queue, so without this run the check below would pass even if
    // one had been posted.
    platform.queue().runUntilIdle();
    EXPECT_FALSE(BackendSelector::shared().sttUnhealthyUntil);
    EXPECT_TRUE(speech.targets().empty());
}

TEST_F(OpenRouterServiceTest, StatusesOutsideSuccess) {
    // 616 characters: longer than the 500 that the log keeps, with the telling words at the start
    // and in mixed case.
    const std::string longBody = "Model Not Found " + std::string(600, 'z');
    struct StatusCase {
        int status;
        std::string body;
        RouterKind kind;
    };
    // An invalid model needs both a 400 or 404 and a telling phrase in the body, in any case of
    // letters. The same words with 422 or 500, or a 400 without them, stay a plain bad response.
    const StatusCase cases[] = {
        {404, "{\"error\":{\"message\":\"MODEL NOT FOUND\"}}", RouterKind::invalidModel},
        {400, "x/y is not a valid model ID", RouterKind::invalidModel},
        {404, "No endpoints found that support input audio", RouterKind::invalidModel},
        {400, "Invalid model", RouterKind::invalidModel},
        {404, longBody, RouterKind::invalidModel},
        {422, "invalid model", RouterKind::badResponse},
        {400, "bad request", RouterKind::badResponse},
        {401, "", RouterKind::badResponse},
        {301, "moved", RouterKind::badResponse},
        {500, "model not found", RouterKind::badResponse},
    };
    // With a preset in the call, the error can show which name it carries: the resolved model and
    // not the preset.
    speech.reply(recommendPath, 200, R"({"model":"x/resolved"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        platform.log().clear();
        speech.reply(directPath, c.status, c.body);
        const auto error = errorOf<OpenRouterError>(
            [&] { direct()->chat("preset:fast-audio", messages, 0.2, platform::CancelToken()); });
        EXPECT_EQ(error.kind, c.kind);
        if (c.kind == RouterKind::invalidModel) {
            EXPECT_EQ(error.name, "x/resolved");  // the model that was sent
        } else {
            // The error keeps the body whole, while the log line below is cut to 500 characters.
            EXPECT_EQ(error.status, c.status);
            EXPECT_EQ(error.body, c.body);
        }
        EXPECT_TRUE(platform.log().contains(
            Log::Level::error,
            "OpenRouter " + std::to_string(c.status) + ": " + c.body.substr(0, 500)));
        // The size in the log is that of the whole body, 616 for the long one, not of the part
        // that is shown.
        EXPECT_TRUE(platform.log().contains(
            Log::Level::info, "OpenRouter response: " + std::to_string(c.status) + ", " +
                                  std::to_string(c.body.size()) + " bytes"));
    }
}

TEST_F(OpenRouterServiceTest, RepliesOfSuccess) {
    // When `text` is set the call must succeed, and `kind` is a filler that is not looked at.
    struct ReplyCase {
        const char* what;
        std::string body;
        std::optional<std::string> text;  // none: the call fails with `kind`
        RouterKind kind;
    };
    // A reply that parses but holds no text is noContent; one of the wrong shape is
    // decodingFailed. An empty list of choices is the first, an absent list the second. A single
    // space counts as a text, since the content is not trimmed here.
    const ReplyCase cases[] = {
        {"content", chatReply("ok"), "ok", RouterKind::noContent},
        {"white space only is a text", chatReply(" "), " ", RouterKind::noContent},
        {"no choices", R"({"choices":[]})", std::nullopt, RouterKind::noContent},
        {"null content", R"({"choices":[{"message":{"content":null}}]})", std::nullopt,
         RouterKind::noContent},
        {"empty content", chatReply(""), std::nullopt, RouterKind::noContent},
        {"a second choice does not stand in for the first",
         R"({"choices":[{"message":{}},{"message":{"content":"second"}}]})", std::nullopt,
         RouterKind::noContent},
        {"not JSON", "<html>busy</html>", std::nullopt, RouterKind::decodingFailed},
        {"no choices key", R"({"usage":{}})", std::nullopt, RouterKind::decodingFailed},
        {"a token count as text", chatReply("ok", R"({"prompt_tokens":"12"})"), std::nullopt,
         RouterKind::decodingFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        speech.reply(directPath, 200, c.body);
        const auto service = direct();
        if (c.text) {
            EXPECT_EQ(service->chat("m", messages, 0.2, platform::CancelToken()).text, *c.text);
        } else {
            EXPECT_EQ(errorOf<OpenRouterError>([&] {
                          service->chat("m", messages, 0.2, platform::CancelToken());
                      }).kind,
                      c.kind);
        }
    }
}

TEST_F(OpenRouterServiceTest, UsageIsLoggedAndCarried) {
    struct UsageCase {
        std::string usage;
        const char* line;
        UsageInfo expected;
    };
    // When both costs are present, cost_usd wins: 0.0015 and not 0.002. With `cost` alone, that is
    // taken. An empty usage object still counts as usage with zeros, and an absent cost_tokens is
    // logged as -1.0, which tells it from a real 0.
    const UsageCase cases[] = {
        {R"({"prompt_tokens":100,"completion_tokens":20,"total_tokens":120,"cost":0.002,"cost_usd":0.0015,"cost_tokens":3})",
         "OpenRouter usage: prompt=100, completion=20, cost=0.0015$, cost_tokens=3.0",
         {100, 20, 120, 0.0015}},
        {R"({})",
         "OpenRouter usage: prompt=0, completion=0, cost=0.0$, cost_tokens=-1.0",
         {0, 0, 0, 0}},
        {R"({"cost":1e-05})",
         "OpenRouter usage: prompt=0, completion=0, cost=1e-05$, cost_tokens=-1.0",
         {0, 0, 0, 1e-05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usage);
        speech.reply(directPath, 200, chatReply("ok", c.usage));
        const auto result = direct()->chat("m", messages, 0.2, platform::CancelToken());
        // ASSERT, because the lines below read through the optional.
        ASSERT_TRUE(result.usage);
        EXPECT_EQ(result.usage->promptTokens, c.expected.promptTokens);
        EXPECT_EQ(result.usage->completionTokens, c.expected.completionTokens);
        EXPECT_EQ(result.usage->totalTokens, c.expected.totalTokens);
        EXPECT_EQ(result.usage->costUSD, c.expected.costUSD);
        EXPECT_TRUE(platform.log().contains(Log::Level::info, c.line));
    }
    platform.log().clear();
    speech.reply(directPath, 200, chatReply("ok"));
    // No usage object at all is different from an empty one: the result carries none and the log
    // gets no usage line.
    EXPECT_FALSE(direct()->chat("m", messages, 0.2, platform::CancelToken()).usage);
    EXPECT_FALSE(platform.log().containsPrefix(Log::Level::info, "OpenRouter usage:"));
}

TEST_F(OpenRouterServiceTest, OnlyTheSpeechHostIsMarkedUnhealthy) {
    struct MarkCase {
        const char* what;
        // A function and not a finished client: the choice of host must be stored after the
        // selector is reset and before the client is built, which happens inside the loop.
        std::function<std::shared_ptr<OpenRouterService>()> service;
        int status;
        bool marked;
    };
    // Both conditions must hold for a mark: a 5xx status and the speech host as the target. The
    // 404 fails the first; direct mode and the main host fail the second.
    const MarkCase cases[] = {
        {"503 from the speech host",
         [&] {
             storeChoice("stt");
             return proxy();
         },
         503, true},
        {"500 from the speech host",
         [&] {
             storeChoice("stt");
             return proxy();
         },
         500, true},
        {"404 from the speech host",
         [&] {
             storeChoice("stt");
             return proxy();
         },
         404, false},
        {"503 from OpenRouter in direct mode", [&] { return direct(); }, 503, false},
        {"503 from the main host",
         [&] {
             storeChoice("main");
             return proxy();
         },
         503, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the mark of the case before, which would otherwise send the next proxy client to
        // the main host.
        BackendSelector::resetShared();
        platform.log().clear();
        const auto service = c.service();
        // All three paths fail in the same way, so whichever one the client uses gives the status
        // of the case.
        speech.reply(proxyPath, c.status, "down");
        speech.reply(directPath, c.status, "down");
        web.reply(proxyPath, c.status, "down");
        const auto error = errorOf<OpenRouterError>(
            [&] { service->chat("m", messages, 0.2, platform::CancelToken()); });
        EXPECT_EQ(error.status, c.status);
        // The mark is posted to the main queue by the failing call and is not there until the
        // queue has run.
        platform.queue().runUntilIdle();
        const auto& until = BackendSelector::shared().sttUnhealthyUntil;
        EXPECT_EQ(until.has_value(), c.marked);
        if (until) {
            // 300 s are the 5 minutes of the log line. The equality is exact because the fake
            // clock does not move during the call.
            EXPECT_EQ(*until, platform.clock().now() + 300s);
        }
        EXPECT_EQ(platform.log().contains(Log::Level::error,
                                          "BackendSelector: STT marked unhealthy for 5 min"),
                  c.marked);
    }
}

// Replaces "the address contains the speech host's name": both hosts here are 127.0.0.1 on other
// ports, so that test would mark the speech host for a failure of the main host.
TEST_F(OpenRouterServiceTest, TheSpeechHostIsKnownByItsOriginReplacingTheHostNameTest) {
    storeChoice("main");
    const auto service = proxy();
    // Makes sure the test means something: the address of the main host does contain the speech
    // host's name, so a comparison by name would take one for the other. Only the port differs.
    ASSERT_NE(service->chatEndpoint().find(platform::Origin::of(speech.origin())->host()),
              std::string::npos);
    web.reply(proxyPath, 502, "bad gateway");
    EXPECT_EQ(errorOf<OpenRouterError>([&] {
                  service->chat("m", messages, 0.2, platform::CancelToken());
              }).status,
              502);
    platform.queue().runUntilIdle();
    EXPECT_FALSE(BackendSelector::shared().sttUnhealthyUntil);
}

TEST_F(OpenRouterServiceTest, ATransportFailureOnTheSpeechHostMarksItAndIsRethrown) {
    // Must come before the client is built, since the client fixes its address then.
    test::ScopedEnvironment gone("DRAV_SPEECH_HOST", closedOrigin());
    storeChoice("stt");
    const auto service = proxy();
    // The mark is on the main queue before the failure is: a completion that reads it sees it.
    std::optional<bool> markedWhenDelivered;
    std::exception_ptr delivered;
    // Runs the call the way the application does, on a worker with its completion on the main
    // queue, because the order of mark and completion is what is tested.
    platform.background().run(
        [service](const platform::CancelToken& cancel) {
            return service->chat("m", messages, 0.2, cancel);
        },
        [&](platform::Result<OpenRouterService::ChatResult> result) {
            // Read inside the completion and not after the wait: by then a mark posted too late
            // would have arrived as well.
            markedWhenDelivered = BackendSelector::shared().sttUnhealthyUntil.has_value();
            delivered = result.error();
        });
    ASSERT_TRUE(platform.queue().runUntil([&] { return markedWhenDelivered.has_value(); }));
    EXPECT_TRUE(*markedWhenDelivered);
    // The result carries the exception as a pointer; throwing it again is the way to look at its
    // type and kind.
    EXPECT_EQ(errorOf<HttpError>([&] { std::rethrow_exception(delivered); }).kind,
              HttpError::Kind::cannotConnect);
    // While marked, new clients go to the main host.
    EXPECT_EQ(proxy()->chatEndpoint(), web.origin() + proxyPath);
}

TEST_F(OpenRouterServiceTest, ACancelledTokenAbortsAHungRequestAtOnceAndMarksTheSpeechHost) {
    storeChoice("stt");
    speech.reply(proxyPath, test::ScriptedServer::Reply{200, "", true, {}});
    const auto service = proxy();
    platform::CancelToken token;
    auto call = std::async(std::launch::async, [&] {
        return errorOf<HttpError>([&] { service->chat("m", messages, 0.2, token); });
    });
    // The request must have reached the server, so that the cancel hits a call that is waiting for
    // its reply and not one that has yet to start.
    ASSERT_TRUE(speech.server.waitForArrivals(1));
    const auto cancelledAt = std::chrono::steady_clock::now();
    token.cancel();
    // Real time is measured here, not the fake clock: the call has to return within a second
    // although no reply came.
    const auto error = call.get();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);
    // A cancel during the transfer shows up as an HttpError of kind cancelled. After the transfer
    // it is a CancelledError, as the last test shows.
    EXPECT_EQ(error.kind, HttpError::Kind::cancelled);
    platform.queue().runUntilIdle();
    // A call given up while it waited for the speech host marks that host, as a transport failure
    // does.
    EXPECT_TRUE(BackendSelector::shared().sttUnhealthyUntil);
}

// The hostile replies: whatever a server sends, our secrets stay out of what we log, show or
// keep, its line breaks start no log line, a huge 401 is a 401, and a cancel stops the decoding.
TEST_F(OpenRouterServiceTest, ServerTextsNeverCarryOurKeyOrToken) {
    struct SecretCase {
        const char* name;
        std::string secret;
        std::string path;
        bool direct;
    };
    // The token has a slash in it, so its echo in JSON differs from its plain form; the key has
    // none and both forms are the same.
    const SecretCase cases[] = {
        {"direct key", "sk-or-v1-SECRETKEY", directPath, true},
        {"proxy token", "acc/ess-SECRETTOKEN", proxyPath, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.log().clear();
        // A JSON echo writes "/" as "\/": that form is masked too.
        std::string echoed;
        // Turns "acc/ess" into "acc\/ess", character by character.
        for (const char ch : c.secret)
            echoed += ch == '/' ? std::string("\\/") : std::string(1, ch);
        // The reply repeats the secret twice, once plain and once as a JSON string, so masking
        // just the sent form would leave the second one readable.
        speech.reply(c.path, 401,
                     "Invalid credentials: Bearer " + c.secret + R"( {"echo":")" + echoed + "\"}");
        storeChoice("stt");  // the proxy goes to the speech host
        const auto service = c.direct ? direct(c.secret) : proxy(c.secret);
        const auto error = errorOf<OpenRouterError>([&] { service->chat("m", messages, 0.2, {}); });
        EXPECT_EQ(error.status, 401);
        // The mask replaces the secret alone; the words around it stay, so the error can still be
        // understood.
        EXPECT_EQ(error.body.rfind("Invalid credentials: Bearer ***", 0), 0u) << error.body;
        for (const std::string& text : {error.body, error.description()}) {
            // Looks for a piece of the secret and not the whole, so a secret that was masked in
            // part is found too.
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        }
        EXPECT_TRUE(platform.log().containsPrefix(
            Log::Level::error, "OpenRouter 401: Invalid credentials: Bearer ***"));
        for (const auto& line : platform.log().texts()) {
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        }
    }
}

TEST_F(OpenRouterServiceTest, ARecommendedModelWithALineBreakStartsNoLogLine) {
    // In JSON the "\n" is an escape, so the decoded model name holds a real line break followed by
    // what looks like a log line of ours.
    speech.reply(recommendPath, 200, R"({"model":"evil\nOpenRouter usage: forged"})");
    direct()->chat("preset:fast-audio", messages, 0.2, platform::CancelToken());
    EXPECT_TRUE(platform.log().contains(
        Log::Level::info,
        "OpenRouter direct: resolved preset:fast-audio → evil\\nOpenRouter usage: forged "
        "(ttl=60s)"));
    // The name is written with a backslash and an "n" here as well: both places that log it must
    // escape it.
    EXPECT_TRUE(platform.log().containsPrefix(
        Log::Level::info, "OpenRouter request: model=evil\\nOpenRouter usage: forged, bodySize="));
    for (const auto& line : platform.log().texts()) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST_F(OpenRouterServiceTest, A401OfFiftyMegabytesIsAnswered401NotTooLarge) {
    // Larger than the client would take as an answer. The status must still win over the size,
    // because a refused key needs another message than a large reply.
    speech.reply(directPath, 401, std::string(50'000'000, 'x'));
    const auto error = errorOf<OpenRouterError>(
        [&] { direct()->chat("m", messages, 0.2, platform::CancelToken()); });
    EXPECT_EQ(error.kind, RouterKind::badResponse);
    EXPECT_EQ(error.status, 401);
}

// Hands the reply over and cancels the call's token at that moment: the cancel then falls
// exactly between the transfer and the decoding.
class CancelOnceReplied : public platform::HttpClient {
public:
    // Keeps a reference only, so the real client has to outlive this one.
    explicit CancelOnceReplied(platform::HttpClient& real) : real_(real) {}

    platform::HttpResponse send(const platform::HttpRequest& request,
                                const platform::CancelToken& cancel) override {
        // The transfer runs to its end first, so the token is still live during it and the reply
        // is complete.
        auto response = real_.send(request, cancel);
        // Taken before the cancel, so the time measured by the test covers all that follows it.
        cancelledAt = std::chrono::steady_clock::now();
        // Works on the caller's token through a const reference: copies of a token share one
        // state, and the service sees the cancel at its next check.
        cancel.cancel();
        return response;
    }
    // Needed to complete the interface. A chat sends with send(), so a call that ends up here
    // fails loudly.
    platform::HttpResponse download(const platform::HttpRequest&, const std::filesystem::path&,
                                    const ProgressHandler&, const platform::CancelToken&) override {
        throw HttpError(HttpError::Kind::other, "not used");
    }

    std::chrono::steady_clock::time_point cancelledAt;

private:
    platform::HttpClient& real_;
};

TEST_F(OpenRouterServiceTest, ACancelDuringTheDecodingOfAHugeReplyReturnsAtOnce) {
    std::string reply = chatReply("текст");
    // Takes off the closing brace so that one more key can be added to the object.
    reply.pop_back();
    reply += R"(,"ignored":[)";
    // 500000 empty objects, 2 + 499999 * 3 = 1499999 bytes. Many small values take the decoder
    // longer than one long string of the same size, which leaves time for a cancel.
    for (int i = 0; i < 500'000; ++i) reply += i == 0 ? "{}" : ",{}";
    reply += "]}";
    speech.reply(directPath, 200, reply);
    // Without the cancel the reply decodes.
    EXPECT_EQ(direct()->chat("m", messages, 0.2, platform::CancelToken()).text, "текст");

    const auto client = std::make_shared<CancelOnceReplied>(platform.httpClient());
    // Built by hand, because the test has to pass its own client.
    const OpenRouterService service(OpenRouterService::Mode::direct("sk-or-test"), client);
    // The token passed in is fresh; the client cancels it when the reply is there. The reply
    // decodes without a cancel, as shown above, so the exception can only come from the cancel.
    EXPECT_THROW(service.chat("m", messages, 0.2, platform::CancelToken()), CancelledError);
    // Shows that the decoder looks at the token while it works and does not finish the whole reply
    // first.
    EXPECT_LT(std::chrono::steady_clock::now() - client->cancelledAt, 100ms);
}

}  // namespace
}  // namespace drav
