#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/Json.h"
#include "core/AppState.h"
#include "core/RecordingCoordinator.h"
#include "core/SettingsStore.h"
#include "platform/Files.h"
#include "platform/KeyEventPoster.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/CaptureRecorderBackend.h"
#include "platform/audio/CaptureSource.h"
#include "platform/fake/FakePlatform.h"
#include "platform/files/JsonFileUserDefaults.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

using namespace drav;
using namespace drav::platform;

// Ten seconds of a speech-like tone at the recording rate.
std::vector<float> tenSecondsOfSamples() {
    std::vector<float> samples(441000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 44100;
        samples[i] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) *
                           (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t)));
    }
    return samples;
}

// Ten seconds of speech-like AAC, as the recorder would leave it.
std::string tenSecondRecording() {
    test::TempDir dir;
    {
        AacFileWriter writer(dir.path() / "r.m4a", AudioRecordingSettings{});
        const auto samples = tenSecondsOfSamples();
        writer.write(samples.data(), samples.size());
        writer.finish();
    }
    return readFile(dir.path() / "r.m4a");
}

// A microphone that has delivered the whole hold by the time the key goes up, as a real one has:
// at the release only the tail is left to encode and the file to finish.
class CapturedHold : public CaptureSource {
public:
    explicit CapturedHold(const std::vector<float>& samples) : samples_(samples) {}
    void start(Samples onSamples, Failure) override {
        for (std::size_t at = 0; at < samples_.size(); at += 1024)
            onSamples(samples_.data() + at, std::min<std::size_t>(1024, samples_.size() - at));
    }
    void stop() override {}

private:
    const std::vector<float>& samples_;
};

// The program's own recorder (AAC encoder, m4a file) over the captured hold.
class CapturedHoldRecorders : public AudioRecorderFactory {
public:
    std::unique_ptr<AudioRecorderBackend> makeRecorder(
        const std::filesystem::path& file, const AudioRecordingSettings& settings) override {
        return std::make_unique<CaptureRecorderBackend>(file, settings,
                                                        std::make_unique<CapturedHold>(samples_));
    }
    // Only a start after a killed run asks; the benchmark's runs all end.
    LeftRecordingOutcome completeCutOffRecording(const std::filesystem::path&,
                                                 const AudioRecordingSettings&,
                                                 const CancelToken&) override {
        return LeftRecordingOutcome::complete;
    }

private:
    std::vector<float> samples_ = tenSecondsOfSamples();
};

// Median and 99th percentile of the timed dictations, in milliseconds.
void reportPercentiles(benchmark::State& state, std::vector<double> milliseconds) {
    if (milliseconds.empty()) return;
    std::sort(milliseconds.begin(), milliseconds.end());
    // Nearest rank: of 100 dictations the 99th percentile is the 99th, not the slowest.
    const auto at = [&](double share) {
        const auto rank = static_cast<std::size_t>(std::ceil(share * milliseconds.size()));
        return milliseconds[std::clamp<std::size_t>(rank, 1, milliseconds.size()) - 1];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = milliseconds.back();
}

std::size_t pasteKeystrokes(FakePlatform& fp) {
    std::size_t count = 0;
    for (const auto& event : fp.keyEventPoster().posted())
        count += event.keyDown && event.keyCode == KeyEventPoster::keyCodeV;
    return count;
}

// The recommendation, the chat completion and analytics, each answered at once.
void answerAtOnce(httplib::Server& s) {
    s.Get("/api/router/recommend", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"model":"vendor/audio-model","ttl_sec":3600})", "application/json");
    });
    s.Post("/api/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"choices":[{"message":{"role":"assistant","content":)"
                        R"("Созвон перенесли на пятницу."}}],"usage":{"prompt_tokens":900,)"
                        R"("completion_tokens":12,"total_tokens":912,"cost":0.002}})",
                        "application/json");
    });
    s.Post("/api/analytics/event",
           [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
}

// Ten-second holds, each timed from the key release to the paste keystroke. `beforeRelease`
// runs untimed while the key is down.
void runDictations(benchmark::State& state, FakePlatform& fp,
                   const std::function<void()>& beforeRelease) {
    auto app = std::make_shared<AppState>();
    app->settings()->setUseEmbeddedKey(false);
    app->settings()->setApiKey("sk-bench");
    auto coordinator = RecordingCoordinator::create(app);

    std::size_t pastes = 0;
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        coordinator->handleKeyDown();
        beforeRelease();
        fp.queue().advance(10);
        state.ResumeTiming();

        const auto released = std::chrono::steady_clock::now();
        coordinator->handleKeyUp();
        const bool pasted = fp.queue().runUntil([&] { return pasteKeystrokes(fp) > pastes; });
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - released;

        state.PauseTiming();
        if (!pasted) {
            state.SkipWithError("no paste keystroke");
            break;
        }
        milliseconds.push_back(took.count());
        ++pastes;
        fp.queue().advance(0.25);  // the pasteboard comes back
        fp.queue().runUntilIdle();
        state.ResumeTiming();
    }
    reportPercentiles(state, std::move(milliseconds));
}

// The speech, chat and web hosts on one loopback server that answers at once.
struct HostsAnsweringAtOnce {
    test::LoopbackServer server{answerAtOnce};
    test::ScopedEnvironment speech{"DRAV_SPEECH_HOST", server.origin()};
    test::ScopedEnvironment openRouter{"DRAV_OPENROUTER_HOST", server.origin()};
    test::ScopedEnvironment web{"DRAV_WEB_HOST", server.origin()};
};

// Key release to the paste keystroke: stop, drop rules, a fresh pipeline, the chat call with the
// Base64 recording to a loopback server that answers at once, the history row in SQLite, the
// spend counters and the keystroke. The quarter-second restore of the pasteboard is left out.
void BM_ReleaseToPasteKeystroke(benchmark::State& state) {
    const HostsAnsweringAtOnce hosts;

    FakePlatform fp;
    fp.audioRecorderFactory().script.fileContents = tenSecondRecording();
    runDictations(state, fp, [&fp] { fp.audioRecorderFactory().last()->setLevel(-12); });
}
BENCHMARK(BM_ReleaseToPasteKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

// The same dictation over what the disk does in the program: the recorder's own AAC encoder
// finishing its file, the defaults file written as the program writes it (atomically, on its
// writer thread), the SQLite history in its file. Run it beside a writer that flushes the same
// file system (dd oflag=sync) to see what another program's disk traffic costs the paste.
void BM_ReleaseToPasteKeystrokeOnRealFiles(benchmark::State& state) {
    const HostsAnsweringAtOnce hosts;

    FakePlatform fp;
    fp.platform().audioRecorderFactory = std::make_shared<CapturedHoldRecorders>();
    auto writes = std::make_shared<std::atomic<int>>(0);
    auto writing = JsonFileUserDefaults::defaultWriting();
    writing.writeFile = [writes, write = writing.writeFile](const std::filesystem::path& file,
                                                            std::string_view text) {
        ++*writes;
        write(file, text);
    };
    auto defaults = std::make_shared<JsonFileUserDefaults>(fp.paths().userDefaultsFile(), fp.log(),
                                                           std::move(writing));
    fp.platform().userDefaults = defaults;
    std::optional<int> writesBefore;
    runDictations(state, fp, [&] {
        // The previous dictation's write is done, as it is long before the next key press.
        defaults->flush();
        if (!writesBefore) writesBefore = writes->load();
    });
    defaults->flush();
    state.counters["defaults_writes"] = benchmark::Counter(
        writes->load() - writesBefore.value_or(0), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReleaseToPasteKeystrokeOnRealFiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

}  // namespace
