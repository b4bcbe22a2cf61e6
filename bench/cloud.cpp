/*
 * Times the local work on both sides of a cloud transcription call, with no network involved. One
 * benchmark turns a recording on disk into an encoded chat request, the other turns a canned JSON
 * reply into a decoded response and its usage figures. Each prepares its input before the timed
 * loop and reports the payload size as a counter next to the time.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/Files.h"
#include "speech/CloudPipeline.h"
#include "speech/OpenRouterService.h"
#include "tests/support/TempDir.h"

namespace {

using drav::OpenRouterService;

// 10 s of the recorder's AAC at 64 kbit/s in its m4a box: about 83 KB of incompressible bytes.
std::string recordingBytes() {
    // The fixed seed gives the same bytes on every run, so timings stay comparable between builds.
    std::mt19937 random(7);
    std::string bytes(83 * 1024, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
    return bytes;
}

const std::string cleanupPrompt =
    "Распознай речь и оформи. Убери паразиты, повторы, оговорки. Пунктуация, заглавные, абзацы "
    "по смыслу, перечисления — списком. Тишина → пустая строка, не придумывай. Смешение ru/en "
    "сохраняй как есть, не переводи. Только текст.";

// What the single-pass pipeline does before sending: read the file, Base64, build, encode.
void BM_BuildAndEncodeRequestFor10sRecording(benchmark::State& state) {
    drav::test::TempDir folder;
    const auto file = folder / "tessik-bench.m4a";
    // Written once, outside the timing; the folder has to outlive the loop because the request is
    // built from this file in every iteration.
    drav::platform::writeFileAtomically(file, recordingBytes());
    std::size_t size = 0;
    for (auto _ : state) {
        // Built inside the loop so that loading and converting the recording is timed too; moved
        // above it, only encode() would be measured.
        const OpenRouterService::ChatRequest request{
            "google/gemini-2.5-flash",
            {{"system", {OpenRouterService::Content::text(cleanupPrompt)}},
             {"user",
              {OpenRouterService::Content::text("Транскрибируй и почисти эту голосовую диктовку."),
               drav::recordingContent(file)}}},
            0.2,
            OpenRouterService::UsageRequest{true}};
        const std::string body = request.encode();
        // Kept outside the loop because body is gone after each iteration. Base64 turns the 84992
        // recording bytes into 113324 characters, so the counter should come out somewhat above
        // that.
        size = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_BuildAndEncodeRequestFor10sRecording)->Unit(benchmark::kMicrosecond);

// A reply as OpenRouter sends it for a dictation of a few sentences.
void BM_DecodeTypicalReply(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += "Привет! Это проверка диктовки, которая идёт через облачную модель. ";
    }
    // The text is spliced in unescaped, which works only while it holds no quotes, backslashes or
    // control characters.
    const std::string reply =
        R"({"id":"gen-1733912345-AbCdEfGhIjKlMnOpQrSt","provider":"Google","model":"google/gemini-2.5-flash",)"
        R"("object":"chat.completion","created":1733912345,"choices":[{"logprobs":null,"finish_reason":"stop",)"
        R"("native_finish_reason":"STOP","index":0,"message":{"role":"assistant","content":")" +
        text +
        R"(","refusal":null,"reasoning":null}}],"usage":{"prompt_tokens":2712,"completion_tokens":96,)"
        R"("total_tokens":2808,"cost":0.000911,"is_byok":false,"prompt_tokens_details":{"cached_tokens":0,)"
        R"("audio_tokens":2560},"cost_details":{"upstream_inference_cost":null},)"
        R"("completion_tokens_details":{"reasoning_tokens":0,"image_tokens":0}}})";
    for (auto _ : state) {
        const auto response = OpenRouterService::Response::decode(reply);
        // Usage and the first choice are dereferenced without a check, so the reply above must
        // keep both.
        const auto usage = response.usage->usageInfo();
        benchmark::DoNotOptimize(response.choices.front()->data());
        benchmark::DoNotOptimize(usage.totalTokens);
    }
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_DecodeTypicalReply)->Unit(benchmark::kMicrosecond);

}  // namespace
