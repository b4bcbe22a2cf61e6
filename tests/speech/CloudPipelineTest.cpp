/*
 * Runs the single-pass and two-stage speech pipelines against a scripted loopback server and
 * checks the requests they send, the text and usage they return and the errors they end with. A
 * test that runs a pipeline scripts the replies for proxyPath first, then calls transcribe() on a
 * small recording, then reads the captured requests back through posts(). In a two-stage run the
 * first scripted reply answers the transcription and the next one answers the cleanup. Expected
 * bodies are compared as whole strings, which pins model, prompts, order of parts and temperature
 * together.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>

#include "base/Base64.h"
#include "platform/Files.h"
#include "speech/SinglePassPipeline.h"
#include "speech/TwoStagePipeline.h"
#include "tests/speech/CloudTestSupport.h"

namespace drav {
namespace {

using namespace std::chrono_literals;
using test::chatReply;
using test::directPath;
using test::errorOf;
using test::proxyPath;

const std::string cleanupPrompt =
    "Распознай речь и оформи. Убери паразиты, повторы, оговорки. Пунктуация, заглавные, абзацы "
    "по смыслу, перечисления — списком. Тишина → пустая строка, не придумывай. Смешение ru/en "
    "сохраняй как есть, не переводи. Только текст.";
const std::string verbatimPrompt =
    "Распознай речь дословно, ничего не добавляй и не убирай. Если только тишина — верни пустую "
    "строку. Сохраняй смешение русского и английского как есть.";

// What a request body looks like for the two messages the pipelines send.
std::string body(const std::string& model, const std::string& system,
                 const std::vector<OpenRouterService::Content>& user, double temperature) {
    // Encoding a ChatRequest instead of writing JSON by hand keeps the comparison about the
    // fields. How the encoder spells a value is checked separately, by searching for literal
    // fragments.
    return OpenRouterService::ChatRequest{
        model,
        {{"system", {OpenRouterService::Content::text(system)}}, {"user", user}},
        temperature,
        OpenRouterService::UsageRequest{true}}
        .encode();
}

class CloudPipelineTest : public test::CloudTest {
protected:
    std::shared_ptr<SinglePassPipeline> singlePass(const std::string& model = "preset:fast-audio") {
        return std::make_shared<SinglePassPipeline>(proxy(), model, cleanupPrompt);
    }
    std::shared_ptr<TwoStagePipeline> twoStage() {
        // The models come in stage order but the prompts do not: verbatimPrompt goes out with the
        // first request and cleanupPrompt with the second. All four are strings, so a swap would
        // still compile.
        return std::make_shared<TwoStagePipeline>(
            proxy(), "preset:cheap-audio", "preset:cheap-cleanup", cleanupPrompt, verbatimPrompt);
    }
    std::vector<test::LoopbackServer::Request> posts() const { return web.requestsTo(proxyPath); }
};

TEST_F(CloudPipelineTest, SinglePassSendsInstructionThenAudioAndTrimsTheReply) {
    web.reply(proxyPath, 200,
              chatReply(" \n Привет, мир.\n\n ", R"({"prompt_tokens":7,"cost":0.25})"));
    const auto result = singlePass()->transcribe(recording(), platform::CancelToken());
    EXPECT_EQ(result.text, "Привет, мир.");
    ASSERT_TRUE(result.usage);
    EXPECT_EQ(result.usage->promptTokens, 7);
    // 0.25 has an exact binary form, so plain equality works here; the summed cost in the
    // two-stage test needs a tolerance.
    EXPECT_EQ(result.usage->costUSD, 0.25);

    ASSERT_EQ(posts().size(), 1u);
    const std::string expected =
        body("preset:fast-audio", cleanupPrompt,
             {OpenRouterService::Content::text("Транскрибируй и почисти эту голосовую диктовку."),
              OpenRouterService::Content::inputAudio("////", "m4a")},
             0.2);
    EXPECT_EQ(posts()[0].body, expected);
    // The expected body comes from the same kind of encoding, so equality alone would not notice a
    // change in slash escaping. This literal does.
    EXPECT_NE(expected.find(R"("data":"\/\/\/\/","format":"m4a")"), std::string::npos);
}

TEST_F(CloudPipelineTest, TheWholeRecordingGoesOutUnchanged) {
    const auto sample = test::fixture("speech-ru-44k.wav");
    web.reply(proxyPath, 200, chatReply("ok"));
    singlePass()->transcribe(sample, platform::CancelToken());
    const auto sent = platform::json::parse(posts().at(0).body);
    // messages[1] is the user message after the system prompt, and content[1] is the audio after
    // the text instruction.
    const auto data = sent["messages"][1]["content"][1]["input_audio"]["data"].get<std::string>();
    EXPECT_EQ(platform::base64Decode(data), platform::readFile(sample));
}

TEST_F(CloudPipelineTest, TwoStagesSendTheTrimmedTranscriptAndSumTheUsage) {
    web.reply(
        proxyPath, 200,
        chatReply(
            "  ну это самое тест  \n",
            R"({"prompt_tokens":100,"completion_tokens":10,"total_tokens":110,"cost":0.001})"));
    // This reply names its cost "cost_usd" while the first says "cost", so the total of 0.0012 is
    // reached only if both spellings are read.
    web.thenReply(
        proxyPath, 200,
        chatReply(
            "\nТест.\n",
            R"({"prompt_tokens":40,"completion_tokens":5,"total_tokens":45,"cost_usd":0.0002})"));
    const auto result = twoStage()->transcribe(recording(), platform::CancelToken());
    EXPECT_EQ(result.text, "Тест.");
    ASSERT_TRUE(result.usage);
    EXPECT_EQ(result.usage->promptTokens, 140);
    EXPECT_EQ(result.usage->completionTokens, 15);
    EXPECT_EQ(result.usage->totalTokens, 155);
    EXPECT_DOUBLE_EQ(result.usage->costUSD, 0.0012);

    const auto sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, body("preset:cheap-audio", verbatimPrompt,
                                 {OpenRouterService::Content::text("Распознай эту речь."),
                                  OpenRouterService::Content::inputAudio("////", "m4a")},
                                 0.0));
    // A whole-number temperature must keep its decimal point: 0.0, not 0.
    EXPECT_NE(sent[0].body.find(R"("temperature":0.0)"), std::string::npos);
    EXPECT_EQ(sent[1].body, body("preset:cheap-cleanup", cleanupPrompt,
                                 {OpenRouterService::Content::text("ну это самое тест")}, 0.2));
}

TEST_F(CloudPipelineTest, AnEmptyTranscriptMakesOneRequestOnly) {
    // The reply is only whitespace, so it trims to an empty transcript and there is nothing to
    // clean up. The usage of that one request must still be reported.
    web.reply(proxyPath, 200, chatReply(" \n\t ", R"({"prompt_tokens":9})"));
    web.thenReply(proxyPath, 200, chatReply("never asked"));
    const auto result = twoStage()->transcribe(recording(), platform::CancelToken());
    EXPECT_EQ(result.text, "");
    ASSERT_TRUE(result.usage);
    EXPECT_EQ(result.usage->promptTokens, 9);
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(CloudPipelineTest, UsageOfTwoStagesWhenOneHasNone) {
    struct UsageCase {
        const char* first;
        const char* second;
        std::optional<std::int64_t> promptTokens;
    };
    // An empty string makes chatReply() leave the usage object out. With usage from one stage the
    // sum is that stage's count; with none the result has no usage at all, rather than zeros.
    const UsageCase cases[] = {
        {R"({"prompt_tokens":3})", "", 3},
        {"", R"({"prompt_tokens":4})", 4},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
        // reply() replaces the whole queue, which drops the "b" reply that stays behind from the
        // previous round.
        web.reply(proxyPath, 200, chatReply("a", c.first));
        web.thenReply(proxyPath, 200, chatReply("b", c.second));
        const auto result = twoStage()->transcribe(recording(), platform::CancelToken());
        EXPECT_EQ(result.text, "b");
        ASSERT_EQ(result.usage.has_value(), c.promptTokens.has_value());
        if (c.promptTokens) {
            EXPECT_EQ(result.usage->promptTokens, *c.promptTokens);
        }
    }
}

TEST_F(CloudPipelineTest, SumsStopAtTheLargestCountInsteadOfWrapping) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    // most + 1 would overflow and is held at most, while (most - 1) + 1 reaches it exactly. 5 + -7
    // gives -2, so negative sums are not raised to zero. 1e308 + 1e308 exceeds the range of a
    // double, yet the cost must stay finite.
    const auto sum =
        TwoStagePipeline::combined(UsageInfo{most, most - 1, 5, 1e308}, UsageInfo{1, 1, -7, 1e308});
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->promptTokens, most);
    EXPECT_EQ(sum->completionTokens, most);
    EXPECT_EQ(sum->totalTokens, -2);
    EXPECT_TRUE(std::isfinite(sum->costUSD));
}

TEST_F(CloudPipelineTest, AFailingSecondStageFailsTheRunWithItsError) {
    web.reply(proxyPath, 200, chatReply("транскрипт"));
    web.thenReply(proxyPath, 429, "slow down");
    const auto error = errorOf<OpenRouterError>(
        [&] { twoStage()->transcribe(recording(), platform::CancelToken()); });
    EXPECT_EQ(error.kind, OpenRouterError::Kind::badResponse);
    EXPECT_EQ(error.status, 429);
    // Two requests mean that the 429 was not retried.
    EXPECT_EQ(posts().size(), 2u);
}

TEST_F(CloudPipelineTest, AMissingRecordingFailsBeforeAnyRequest) {
    web.reply(proxyPath, 200, chatReply("ok"));
    const auto missing = folder / "gone.m4a";
    EXPECT_EQ(errorOf<platform::FileError>([&] {
                  singlePass()->transcribe(missing, platform::CancelToken());
              }).kind,
              platform::FileError::Kind::notFound);
    EXPECT_EQ(errorOf<platform::FileError>([&] {
                  twoStage()->transcribe(missing, platform::CancelToken());
              }).kind,
              platform::FileError::Kind::notFound);
    // targets() covers every path on this server, so a request to some other path would fail the
    // test too.
    EXPECT_TRUE(web.targets().empty());
}

TEST_F(CloudPipelineTest, ACancelledRunEndsAtOnceWithCancelledError) {
    // The handler holds this request for up to 30 seconds, so a run that ends within one second
    // was ended by the token and not by a reply.
    web.reply(proxyPath, test::ScriptedServer::Reply{200, "", true, {}});
    const auto pipeline = twoStage();
    const auto file = recording();
    platform::CancelToken token;
    // The task borrows pipeline, file and token by reference. They are declared before run, whose
    // destructor waits for the task, so they outlive it even if the assertion below returns early.
    auto run = std::async(std::launch::async, [&] {
        return errorOf<CancelledError>([&] { pipeline->transcribe(file, token); });
    });
    // Cancelling before the request arrives would test the early check instead of interrupting a
    // request in flight.
    ASSERT_TRUE(web.server.waitForArrivals(1));
    const auto cancelledAt = std::chrono::steady_clock::now();
    token.cancel();
    run.get();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 1s);

    // A token cancelled before the run sends nothing.
    EXPECT_THROW(singlePass()->transcribe(file, token), CancelledError);
    EXPECT_EQ(web.server.arrivals(), 1);
}

}  // namespace
}  // namespace drav
