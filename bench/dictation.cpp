#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "core/AppState.h"
#include "core/RecordingCoordinator.h"
#include "core/SettingsStore.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/Files.h"
#include "base/Json.h"
#include "platform/KeyEventPoster.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

using namespace drav;
using namespace drav::platform;

// Ten seconds of speech-like AAC, as the recorder would leave it.
std::string tenSecondRecording() {
    test::TempDir dir;
    {
        AacFileWriter writer(dir.path() / "r.m4a", AudioRecordingSettings{});
        std::vector<float> samples(441000);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double t = double(i) / 44100;
            samples[i] = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) *
                               (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t)));
        }
        writer.write(samples.data(), samples.size());
        writer.finish();
    }
    return readFile(dir.path() / "r.m4a");
}

std::size_t pasteKeystrokes(FakePlatform& fp) {
    std::size_t count = 0;
    for (const auto& event : fp.keyEventPoster().posted())
        count += event.keyDown && event.keyCode == KeyEventPoster::keyCodeV;
    return count;
}

// Key release to the paste keystroke: stop, drop rules, a fresh pipeline, the chat call with the
// Base64 recording to a loopback server that answers at once, the history row in SQLite, the
// spend counters and the keystroke. The quarter-second restore of the pasteboard is left out.
void BM_ReleaseToPasteKeystroke(benchmark::State& state) {
    test::LoopbackServer server([](httplib::Server& s) {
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
    });
    test::ScopedEnvironment speech("DRAV_SPEECH_HOST", server.origin());
    test::ScopedEnvironment openRouter("DRAV_OPENROUTER_HOST", server.origin());
    test::ScopedEnvironment web("DRAV_WEB_HOST", server.origin());

    FakePlatform fp;
    fp.audioRecorderFactory().script.fileContents = tenSecondRecording();
    auto app = std::make_shared<AppState>();
    app->settings()->setUseEmbeddedKey(false);
    app->settings()->setApiKey("sk-bench");
    auto coordinator = RecordingCoordinator::create(app);

    std::size_t pastes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        coordinator->handleKeyDown();
        fp.audioRecorderFactory().last()->setLevel(-12);
        fp.queue().advance(10);
        state.ResumeTiming();

        coordinator->handleKeyUp();
        const bool pasted = fp.queue().runUntil([&] { return pasteKeystrokes(fp) > pastes; });

        state.PauseTiming();
        if (!pasted) {
            state.SkipWithError("no paste keystroke");
            break;
        }
        ++pastes;
        fp.queue().advance(0.25);  // the pasteboard comes back
        fp.queue().runUntilIdle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReleaseToPasteKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

}  // namespace
