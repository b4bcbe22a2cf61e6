#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "base/AppError.h"
#include "base/Json.h"
#include "history/Insights.h"
#include "speech/OpenRouterService.h"
#include "tests/support/JsonShapes.h"

namespace {

namespace json = drav::platform::json;
using drav::OpenRouterService;

constexpr std::size_t thirtyTwoMegabytes = 32u << 20;

// Resident memory in MB from /proc/self/status: "VmRSS" now, "VmHWM" at its peak.
double residentMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return 0;
}

// Starts a new peak at the present size, so the setup's own peak does not hide the decoding's.
double resetPeakMegabytes() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return residentMegabytes("VmRSS");
}

// A chat reply as a model sends it: one long content string (Cyrillic prose) and a usage object.
std::string realisticChatReply() {
    const std::string sentence =
        "Привет, это обычная диктовка средней длины, в которой человек рассказывает о планах на "
        "неделю и просит коллег посмотреть документ до пятницы.\\n";
    std::string reply;
    reply.reserve(thirtyTwoMegabytes + 1024);
    reply += R"({"id":"gen-1","choices":[{"message":{"role":"assistant","content":")";
    while (reply.size() + sentence.size() < thirtyTwoMegabytes - 200) reply += sentence;
    reply += R"("}}],"usage":{"prompt_tokens":1200,"completion_tokens":90000,)";
    reply += R"("total_tokens":91200,"cost":0.0123}})";
    return reply;
}

// The same size made of values as small as JSON has: refused for their number before building.
std::string hostileChatReply() {
    std::string reply;
    reply.reserve(thirtyTwoMegabytes + 64);
    reply += R"({"choices":[{"message":{"content":"ok"}}],"ignored":[)";
    while (reply.size() < thirtyTwoMegabytes) reply += "[],";
    reply += "[]]}";
    return reply;
}

// Small values just under the cap: the most a reply can make us build.
std::string mostSmallValuesAccepted() {
    std::string reply = R"({"choices":[{"message":{"content":"ok"}}],"ignored":[0)";
    for (std::size_t i = 0; i < json::maxValueCount - 10; ++i) reply += ",0";
    return reply + "]}";
}

// An insights.json of about 1 MB: far more words than the top 15 a healthy file holds.
std::string insightsFile() {
    drav::Insights insights;
    insights.totalWords = 123456;
    for (int day = 1; day <= 28; ++day) {
        insights.heatmap["2026-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day)] = 50;
    }
    for (int i = 0; json::encodePrettySorted(drav::toJson(insights)).size() < (1u << 20); ++i) {
        for (int j = 0; j < 1000; ++j)
            insights.topWords["слово" + std::to_string(i * 1000 + j)] = j;
    }
    return json::encodePrettySorted(drav::toJson(insights));
}

void reportSize(benchmark::State& state, const std::string& text, double residentBefore) {
    state.counters["input_MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["peak_growth_MB"] = residentMegabytes("VmHWM") - residentBefore;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeRealisticChatReply32MB(benchmark::State& state) {
    const std::string reply = realisticChatReply();
    const double residentBefore = resetPeakMegabytes();
    for (auto _ : state) {
        const auto decoded = OpenRouterService::Response::decode(reply);
        benchmark::DoNotOptimize(decoded.choices.front()->size());
    }
    reportSize(state, reply, residentBefore);
}
BENCHMARK(BM_DecodeRealisticChatReply32MB)->Unit(benchmark::kMillisecond);

void BM_RefuseHostileChatReply32MB(benchmark::State& state) {
    const std::string reply = hostileChatReply();
    const double residentBefore = resetPeakMegabytes();
    for (auto _ : state) {
        try {
            OpenRouterService::Response::decode(reply);
            state.SkipWithError("a hostile reply was decoded");
        } catch (const json::JsonError&) {
        }
    }
    reportSize(state, reply, residentBefore);
}
BENCHMARK(BM_RefuseHostileChatReply32MB)->Unit(benchmark::kMillisecond);

void BM_DecodeSmallValuesUpToTheCap(benchmark::State& state) {
    const std::string reply = mostSmallValuesAccepted();
    const double residentBefore = resetPeakMegabytes();
    for (auto _ : state) {
        const auto decoded = OpenRouterService::Response::decode(reply);
        benchmark::DoNotOptimize(decoded.choices.size());
    }
    reportSize(state, reply, residentBefore);
}
BENCHMARK(BM_DecodeSmallValuesUpToTheCap)->Unit(benchmark::kMillisecond);

void BM_DecodeInsightsFile1MB(benchmark::State& state) {
    const std::string file = insightsFile();
    const double residentBefore = resetPeakMegabytes();
    for (auto _ : state) {
        const auto insights = drav::insightsFromJson(json::parse(file));
        benchmark::DoNotOptimize(insights.topWords.size());
    }
    reportSize(state, file, residentBefore);
}
BENCHMARK(BM_DecodeInsightsFile1MB)->Unit(benchmark::kMillisecond);

// The shapes that used to take time quadratic in their count of objects or keys, at two sizes:
// eight times the input should cost about eight times the time, not 64.
void BM_DecodeObjectsInAnIgnoredKey(benchmark::State& state) {
    const std::string text = drav::test::objectsInAnIgnoredKey(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text).size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeObjectsInAnIgnoredKey)
    ->Arg(60'000)
    ->Arg(480'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_DecodeKeysInOneObject(benchmark::State& state) {
    const std::string text = drav::test::keysInOneObject(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text).size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DecodeKeysInOneObject)
    ->Arg(60'000)
    ->Arg(480'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A decode whose token was cancelled before it began, against the whole decode of the same text:
// it stops at its first look at the token. Argument 0: a long text, stopped while it is scanned;
// 1: a short text of many values, stopped while they are built.
void BM_DecodeCancelled(benchmark::State& state) {
    const std::string text = state.range(0) == 0 ? drav::test::objectsInAnIgnoredKey(300'000)
                                                 : drav::test::zerosInOneArray(300'000);
    drav::platform::CancelToken cancelled;
    cancelled.cancel();
    for (auto _ : state) {
        try {
            json::parse(text, cancelled);
            state.SkipWithError("a cancelled decode ran to its end");
        } catch (const drav::CancelledError&) {
        }
    }
}
BENCHMARK(BM_DecodeCancelled)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DecodeWhole(benchmark::State& state) {
    const std::string text = state.range(0) == 0 ? drav::test::objectsInAnIgnoredKey(300'000)
                                                 : drav::test::zerosInOneArray(300'000);
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text).size());
}
BENCHMARK(BM_DecodeWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
