/*
 * Checks the text exchanged with OpenRouter as plain strings; nothing is sent. Requests are built
 * in place and the result of encode() is compared with a literal body, so key order, number
 * spelling and escaping all count. Replies go the other way: literals pass through
 * Response::decode or Recommend::decode and the resulting fields are compared. Input that can't be
 * encoded or decoded must end in JsonError, and OpenRouterError values must give fixed Russian
 * texts. Where a test loops over cases, SCOPED_TRACE names the failing one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/Json.h"
#include "speech/OpenRouterError.h"
#include "speech/OpenRouterService.h"
#include "tests/speech/CloudTestSupport.h"

namespace drav {
namespace {

using Content = OpenRouterService::Content;
using RouterKind = OpenRouterError::Kind;

TEST(ChatRequestEncoding, TheReferenceBodyIsByteExact) {
    const OpenRouterService::ChatRequest request{
        "preset:fast-audio",
        {{"user",
          {Content::text("Транскрибируй и почисти эту голосовую диктовку."),
           Content::inputAudio("AAAA", "m4a")}}},
        0.2,
        OpenRouterService::UsageRequest{true}};
    const std::string body = request.encode();
    EXPECT_EQ(
        body,
        R"({"model":"preset:fast-audio","messages":[{"role":"user","content":[{"type":"text","text":"Транскрибируй и почисти эту голосовую диктовку."},{"type":"input_audio","input_audio":{"data":"AAAA","format":"m4a"}}]}],"temperature":0.2,"usage":{"include":true}})");
    // The size is in bytes: the body has 254 characters, but its 41 Cyrillic letters take two
    // bytes each in UTF-8, which makes 295.
    EXPECT_EQ(body.size(), 295u);
}

TEST(ChatRequestEncoding, OptionalsArraysAndSlashes) {
    struct EncodingCase {
        const char* what;
        OpenRouterService::ChatRequest request;
        const char* body;
    };
    // An empty optional leaves its key out altogether, while a present 0.0 is still written, so
    // zero must not be taken for "not set". An empty message list gives [] and keeps its key. With
    // slashes escaped, the four characters //8/ become the seven of \/\/8\/.
    const EncodingCase cases[] = {
        {"no temperature, no usage: both keys absent",
         {"m", {{"system", {Content::text("p")}}}, std::nullopt, std::nullopt},
         R"({"model":"m","messages":[{"role":"system","content":[{"type":"text","text":"p"}]}]})"},
        {"temperature 0 is present as a number",
         {"m", {}, 0.0, OpenRouterService::UsageRequest{true}},
         R"({"model":"m","messages":[],"temperature":0.0,"usage":{"include":true}})"},
        {"every slash is escaped, in the model and in the Base64",
         {"google/gemini-2.5-flash-lite",
          {{"user", {Content::inputAudio("//8/", "m4a")}}},
          0.2,
          std::nullopt},
         R"({"model":"google\/gemini-2.5-flash-lite","messages":[{"role":"user","content":[{"type":"input_audio","input_audio":{"data":"\/\/8\/","format":"m4a"}}]}],"temperature":0.2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request.encode(), c.body);
    }
}

TEST(ChatRequestEncoding, ATemperatureWithoutANumberIsRefused) {
    // JSON has no spelling for NaN. Building the request succeeds; the throw has to come from
    // encode(), before there is a body.
    const OpenRouterService::ChatRequest request{"m", {}, std::nan(""), std::nullopt};
    EXPECT_THROW(request.encode(), platform::json::JsonError);
}

TEST(OpenRouterError, DescriptionsAreTheUsersTexts) {
    test::ScopedEnvironment host("DRAV_OPENROUTER_HOST", "http://127.0.0.1:9");
    // Far over the limit: only 300 characters of the reply may remain, and the prefix with the
    // status code is not counted among them.
    const std::string longBody(1000, 'x');
    struct TextCase {
        OpenRouterError error;
        std::string text;
    };
    const TextCase cases[] = {
        {OpenRouterError::badResponse(502, longBody),
         "OpenRouter ответил 502: " + std::string(300, 'x')},
        {OpenRouterError::badResponse(-1, ""), "OpenRouter ответил -1: "},
        {OpenRouterError::badResponse(-1, "bad recommend url"),
         "OpenRouter ответил -1: bad recommend url"},
        // Cut by characters, never through one: 301 Cyrillic letters keep 300 whole letters.
        {OpenRouterError::badResponse(400,
                                      [] {
                                          std::string text;
                                          // Each letter is two bytes, so the input is 602 bytes
                                          // and the kept part 600. A limit of 300 bytes would
                                          // leave 150 letters and fail this row.
                                          for (int i = 0; i < 301; ++i) text += "ж";
                                          return text;
                                      }()),
         [] {
             std::string text = "OpenRouter ответил 400: ";
             for (int i = 0; i < 300; ++i) text += "ж";
             return text;
         }()},
        // The model list of the real service, even when this build talks to another host.
        {OpenRouterError::invalidModel("google/nope"),
         "Модель «google/nope» не найдена в OpenRouter. Проверь имя на openrouter.ai/models или "
         "очисти поле «Своя модель» в Настройках."},
        {OpenRouterError::missingApiKey(),
         "Не задан API-ключ OpenRouter. Открой Настройки и добавь его."},
        {OpenRouterError::decodingFailed(), "Не удалось распарсить ответ OpenRouter."},
        {OpenRouterError::noContent(), "OpenRouter вернул пустой ответ."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.description(), c.text);
    }
}

TEST(ChatResponseDecoding, UsageFieldsAndCostChoice) {
    struct UsageCase {
        const char* reply;
        std::optional<UsageInfo> usage;
    };
    // Absent and null usage both decode to no usage, while an empty object decodes to zeros. When
    // both costs are given cost_usd wins (0.0015, not 0.002), cost is the fallback, and
    // cost_tokens is ignored. The total is not summed: 100 and 20 without total_tokens leave it at
    // 0.
    const UsageCase cases[] = {
        {R"({"choices":[]})", std::nullopt},
        {R"({"choices":[],"usage":null})", std::nullopt},
        {R"({"choices":[],"usage":{}})", UsageInfo{0, 0, 0, 0}},
        {R"({"choices":[],"usage":{"cost":0.002,"cost_usd":0.0015}})", UsageInfo{0, 0, 0, 0.0015}},
        {R"({"choices":[],"usage":{"cost":0.002}})", UsageInfo{0, 0, 0, 0.002}},
        {R"({"choices":[],"usage":{"cost_tokens":0.5}})", UsageInfo{0, 0, 0, 0}},
        {R"({"choices":[],"usage":{"prompt_tokens":100,"completion_tokens":20}})",
         UsageInfo{100, 20, 0, 0}},
        {R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,"cost":1}})",
         UsageInfo{1, 2, 3, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const auto response = OpenRouterService::Response::decode(c.reply);
        // ASSERT ends the test on a mismatch, so after the next line's skip both optionals are
        // known to hold a value.
        ASSERT_EQ(response.usage.has_value(), c.usage.has_value());
        if (!c.usage) continue;
        const UsageInfo usage = response.usage->usageInfo();
        EXPECT_EQ(usage.promptTokens, c.usage->promptTokens);
        EXPECT_EQ(usage.completionTokens, c.usage->completionTokens);
        EXPECT_EQ(usage.totalTokens, c.usage->totalTokens);
        EXPECT_EQ(usage.costUSD, c.usage->costUSD);
    }
}

TEST(ChatResponseDecoding, StrictWhereTheRecordIsStrict) {
    // One bad entry refuses the whole reply: the case with "a" fails because its second content is
    // an array. Numbers are not coerced either, so "12" is not read as 12 and 1.5 is not cut down
    // to a token count of 1.
    const char* refused[] = {
        "not json",
        R"([])",
        R"({})",
        R"({"choices":null})",
        R"({"choices":{}})",
        R"({"choices":[{}]})",
        R"({"choices":[{"message":null}]})",
        R"({"choices":[{"message":"hi"}]})",
        R"({"choices":[{"message":{"content":5}}]})",
        R"({"choices":[{"message":{"content":"a"}},{"message":{"content":[]}}]})",
        R"({"choices":[],"usage":{"prompt_tokens":"12"}})",
        R"({"choices":[],"usage":{"prompt_tokens":1.5}})",
        R"({"choices":[],"usage":{"cost":"0.1"}})",
        R"({"choices":[],"usage":[]})",
    };
    for (const char* reply : refused) {
        SCOPED_TRACE(reply);
        EXPECT_THROW(OpenRouterService::Response::decode(reply), platform::json::JsonError);
    }
    // Null content and missing content are both accepted, and extra keys such as id and
    // finish_reason don't disturb decoding. Choices without text keep their place: two entries in,
    // two out, the first of them empty.
    const auto response = OpenRouterService::Response::decode(
        R"({"id":"x","model":"m","choices":[{"message":{"content":null},"finish_reason":"stop"},{"message":{}}]})");
    ASSERT_EQ(response.choices.size(), 2u);
    EXPECT_FALSE(response.choices[0]);
}

TEST(RecommendDecoding, ModelRequiredTtlOptional) {
    const auto plain = OpenRouterService::Recommend::decode(R"({"model":"x"})");
    EXPECT_EQ(plain.model, "x");
    EXPECT_FALSE(plain.ttlSec);
    // The JSON integer 30 arrives as 30.0. Comparing the optional itself also fails when it is
    // empty, so no separate has_value() check is needed.
    EXPECT_EQ(OpenRouterService::Recommend::decode(R"({"model":"x","ttl_sec":30})").ttlSec, 30.0);
    // Optional covers absence only: a ttl_sec of the wrong type refuses the object even when its
    // model is good.
    for (const char* refused : {R"({"ttl_sec":5})", R"({"model":null})", R"({"model":1})",
                                R"({"model":"x","ttl_sec":"5"})"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(OpenRouterService::Recommend::decode(refused), platform::json::JsonError);
    }
}

}  // namespace
}  // namespace drav
