#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountStore.h"
#include "base/Json.h"
#include "core/AppState.h"
#include "core/RecordingCoordinator.h"
#include "core/SettingsStore.h"
#include "history/HistoryStore.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav {
inline void PrintTo(const AppState::RecordingState& state, std::ostream* out) {
    *out << state.description();
}
}  // namespace drav

namespace drav::test {

// What a dictation that ran into the pipeline's time-out says.
inline const std::string timeoutText =
    "LLM не ответил за 25 сек. Жми «Повторить» в истории — отправим запись ещё раз.";

// A pipeline whose behaviour the test sets; runs on a worker like a real one.
class ScriptedPipeline : public SpeechPipeline {
public:
    using Behaviour =
        std::function<SpeechResult(const std::filesystem::path&, const platform::CancelToken&)>;

    SpeechResult transcribe(const std::filesystem::path& file,
                            const platform::CancelToken& cancel) override {
        ++calls;
        return behaviour(file, cancel);
    }
    // Blocks until cancelled, like a host that never answers.
    static SpeechResult hang(const std::filesystem::path&, const platform::CancelToken& cancel) {
        cancel.sleepFor(std::chrono::seconds(60));
        cancel.throwIfCancelled();
        return {};
    }
    // Hangs as above and notes whether the wait ended because the run was cancelled.
    void hangNotingCancel() {
        behaviour = [this](const std::filesystem::path& file, const platform::CancelToken& cancel) {
            cancel.sleepFor(std::chrono::seconds(60));
            sawCancel = cancel.isCancelled();
            return hang(file, cancel);
        };
    }

    Behaviour behaviour;
    std::atomic<int> calls{0};
    std::atomic<bool> sawCancel{false};
};

// The maker's web host: analytics events and the account's "/api/me".
class WebHost {
public:
    struct Event {
        std::string name;
        platform::json::Value properties;
    };

    WebHost();

    std::vector<Event> events() const;
    // Waits until `count` events named `name` arrived; the events by that name.
    std::vector<Event> waitForEvents(const std::string& name, std::size_t count = 1) const;
    // Waits a little for stray events, then all events named `name`, or all events.
    std::vector<Event> eventsAfterSettling(const std::string& name) const;
    std::vector<Event> eventsAfterSettling() const;
    int meRequests() const;

    LoopbackServer server;
    ScopedEnvironment web;
};

// One coordinator over a fresh AppState on the fake platform, with a scripted pipeline built in
// place of the real choice (direct mode with an own key unless a test changes it).
class DictationTest : public testing::Test {
protected:
    DictationTest();

    platform::FakeAudioRecorder& mic() { return *fp.audioRecorderFactory().last(); }
    const AppState::RecordingState& state() const { return app->recordingState().get(); }
    // Presses, sets the level, holds on virtual time and releases.
    void hold(double seconds, float decibels);
    // Runs the main queue until the dictation left recording and processing and its analytics
    // events are sent.
    void settle();
    void waitForAnalyticsSends();
    std::vector<HistoryEntry> entries() const { return app->history()->entries.get(); }
    std::vector<std::string> soundNames();

    platform::FakePlatform fp;
    WebHost web;
    std::shared_ptr<AppState> app;
    std::shared_ptr<RecordingCoordinator> coordinator;
    std::shared_ptr<ScriptedPipeline> pipeline = std::make_shared<ScriptedPipeline>();
    std::optional<OpenRouterService::Mode> cloudMode = OpenRouterService::Mode::direct("sk-own");
};

}  // namespace drav::test
