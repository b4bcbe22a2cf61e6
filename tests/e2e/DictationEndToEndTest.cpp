/*
 * Drives a whole dictation, from key press to pasted text and stored row, against a fake platform
 * and a loopback HTTP server that stands in for the remote services. The fixture feeds a speech
 * file to the recorder, and dictate() presses and releases the key through the coordinator. Two
 * clocks are in play: the 25 second timeout passes in virtual time, advanced by hand, while
 * capture and HTTP calls take real time, so tests pump the queue until a condition holds. Results
 * are read from the fake pasteboard and key poster, the server's request log and the database
 * file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/Json.h"
#include "core/AppState.h"
#include "core/RecordingCoordinator.h"
#include "core/SettingsStore.h"
#include "history/HistoryDB.h"
#include "history/HistoryStore.h"
#include "platform/Paths.h"
#include "platform/audio/FfmpegAudioDecoder.h"
#include "platform/audio/SystemAudioRecorderFactory.h"
#include "platform/fake/FakePlatform.h"
#include "speech/WhisperLibrary.h"
#include "tests/support/ChatReplies.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"
#include "tests/support/whisper/TinyWhisperModel.h"

namespace drav {
namespace {

using Kind = AppState::RecordingState::Kind;
using RecordingState = AppState::RecordingState;
using platform::json::Value;

// Compared whole with both the recording state and the stored row's error, so it must match the
// app's message character for character.
const std::string timeoutText =
    "LLM не ответил за 25 сек. Жми «Повторить» в истории — отправим запись ещё раз.";

// One host for everything outside: the speech host's preset recommendation, OpenRouter's chat
// completions (the dictation and the classifier) and the analytics endpoint. `hang` makes the
// dictation's chat call wait until the server stops.
class Services {
public:
    Services()
        : server([this](httplib::Server& s) {
              s.Get("/api/router/recommend", [](const httplib::Request&, httplib::Response& res) {
                  res.set_content(R"({"model":"vendor/audio-model","ttl_sec":600})",
                                  "application/json");
              });
              s.Post("/api/v1/chat/completions",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         // The dictation and the classifier post to the same path, so the body
                         // tells them apart; a classifier call is answered at once even while
                         // `hang` is set.
                         if (!test::isClassifierRequest(req.body) && hang)
                             server.waitUnlessStopping(std::chrono::hours(1));
                         res.set_content(test::chatReply(req.body, dictated), "application/json");
                     });
              s.Post("/api/analytics/event",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
          }),
          speech("DRAV_SPEECH_HOST", server.origin()),
          openRouter("DRAV_OPENROUTER_HOST", server.origin()),
          web("DRAV_WEB_HOST", server.origin()) {}

    // Keeps the chat calls whose body holds an audio part; filtering by path alone would let the
    // classifier's calls in too.
    std::vector<test::LoopbackServer::Request> dictationRequests() const {
        std::vector<test::LoopbackServer::Request> found;
        for (auto& request : server.requests())
            if (request.path == "/api/v1/chat/completions" &&
                request.body.find("input_audio") != std::string::npos)
                found.push_back(request);
        return found;
    }

    const std::string dictated =
        "Напомни мне завтра позвонить в типографию и уточнить сроки печати.";
    // Atomic because the test thread writes it while the server's handlers read it.
    std::atomic<bool> hang{false};
    // Declaration order matters. The handlers use `dictated` and `hang`, so both are built before
    // the server and destroyed after it; the environment overrides below need server.origin(), so
    // they come later.
    test::LoopbackServer server;
    test::ScopedEnvironment speech, openRouter, web;
};

class DictationEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        const auto mic = test::fixture("speech-ru-44k.wav");
        // A fatal failure in SetUp keeps the test body from running, so a missing speech file is
        // reported here instead of as a failed dictation.
        ASSERT_TRUE(std::filesystem::exists(mic)) << mic;
        platform::SystemAudioRecorderFactory::Options options;
        options.micFile = mic;
        // Unpaced delivery is not tied to virtual time, which is why dictate() waits for a
        // measured level before it advances the queue.
        options.micFilePacing = platform::FileCaptureSource::Pacing::unpaced;
        fp.platform().audioRecorderFactory =
            std::make_shared<platform::SystemAudioRecorderFactory>(options);
        fp.workspace().setFrontmostApplicationName("Заметки");
        fp.pasteboard().simulateUserCopy("то, что было в буфере");

        app = std::make_shared<AppState>();
        // With the embedded key off, the key set next is the one the first test expects in the
        // Authorization header.
        app->settings()->setUseEmbeddedKey(false);
        app->settings()->setApiKey("sk-or-test");
        coordinator = RecordingCoordinator::create(app);
        // Supplies the retryTranscriptionHook that the timeout test calls.
        installRetryHook(*app, coordinator);
    }

    // Fn down, speech for `seconds` of virtual time, Fn up.
    void dictate(double seconds) {
        coordinator->handleKeyDown();
        // A failed ASSERT returns from this helper only, so the tests check the state again after
        // calling it.
        ASSERT_TRUE(app->recordingState().get().is(Kind::recording));
        // The stand-in microphone delivers the file as fast as it can; wait (in real time) until
        // the encoder has heard the speech, so the level is the recording's own.
        auto* backend = coordinator->recorder()->recorder();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits at most 10 seconds of real time for the level to reach -30, then carries on with
        // whatever was heard.
        while (backend->highestAveragePower(0) < -30 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The stored duration comes from this advance, not from the real time spent waiting above:
        // dictate(4) must give a row of exactly 4 seconds.
        fp.queue().advance(seconds);
        coordinator->handleKeyUp();
        fp.queue().runUntilIdle();
    }
    // Pumps the queue until the state is no longer processing, giving up after 30 seconds. An
    // error ends the wait just as success does, so callers still have to compare the state with
    // idle.
    bool waitWhileProcessing() {
        return fp.queue().runUntil(
            [&] { return !app->recordingState().get().is(Kind::processing); },
            std::chrono::seconds(30));
    }
    // Opens a connection of its own, so the rows are what reached the file and not the store's
    // in-memory list.
    std::vector<HistoryEntry> storedRows() {
        HistoryDB db(app->history()->db()->path());
        return db.fetch(10, 0);
    }

    // Members are destroyed in reverse order: the coordinator and the app state are released
    // first, while the server and the fake platform still exist.
    platform::FakePlatform fp;
    Services services;
    std::shared_ptr<AppState> app;
    std::shared_ptr<RecordingCoordinator> coordinator;
};

// The pasteboard is read twice because the paste is temporary: the dictated text first, then, a
// quarter of a virtual second later, the copy SetUp placed there. The row is read only after the
// category has arrived, since that takes a second request.
TEST_F(DictationEndToEnd, HoldSpeakReleaseEndsInTheHistoryAndThePastedText) {
    dictate(4);
    ASSERT_TRUE(waitWhileProcessing());
    ASSERT_EQ(app->recordingState().get(), RecordingState::idle())
        << app->recordingState().get().description();

    // The server heard an AAC recording, Base64 in the audio part, for the resolved model.
    const auto requests = services.dictationRequests();
    ASSERT_EQ(requests.size(), 1u);
    const auto body = Value::parse(requests[0].body);
    EXPECT_EQ(body["model"], "vendor/audio-model");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-or-test");
    EXPECT_GT(requests[0].body.size(), 10000u) << "a few seconds of AAC";

    // The paste: our text on the pasteboard, then Ctrl+V; the user's own copy comes back.
    auto pasted = fp.pasteboard().contents();
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0].at(std::string(platform::Pasteboard::stringType)), services.dictated);
    const auto keys = fp.keyEventPoster().posted();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].keyCode, platform::KeyEventPoster::keyCodeV);
    fp.queue().advance(0.25);
    pasted = fp.pasteboard().contents();
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0].at(std::string(platform::Pasteboard::stringType)), "то, что было в буфере");

    // The row in SQLite, then its category from the classifier.
    ASSERT_TRUE(fp.queue().runUntil(
        [&] { return app->history()->entries.get().at(0).category.has_value(); }));
    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, services.dictated);
    EXPECT_DOUBLE_EQ(rows[0].durationSec, 4);
    EXPECT_EQ(rows[0].appContext, "Заметки");
    EXPECT_EQ(rows[0].costUSD, 0.0);
    EXPECT_EQ(rows[0].promptTokens, 900);
    EXPECT_EQ(rows[0].category, TextCategory::notes);
    EXPECT_EQ(rows[0].audioPath, std::nullopt);
    EXPECT_EQ(app->lastTranscription().get(), services.dictated);
    EXPECT_TRUE(std::filesystem::is_empty(fp.paths().recordingsDirectory()))
        << "the temporary recording is gone";
}

// The local preset with the real whisper.cpp and the tiny model: nothing leaves the machine.
TEST_F(DictationEndToEnd, TheLocalPresetTranscribesOnThisMachineIntoTheHistoryAndThePaste) {
    if (!installedWhisperLibrary()) DRAV_TIER_UNAVAILABLE("this build has no whisper.cpp");
    fp.platform().audioDecoder = std::make_shared<platform::FfmpegAudioDecoder>();
    test::installTinyWhisperModel();
    app->settings()->setPreset(PipelinePreset::local);
    const std::string phrase(test::tinyWhisperPhrase);

    dictate(4);
    ASSERT_TRUE(waitWhileProcessing());
    ASSERT_EQ(app->recordingState().get(), RecordingState::idle())
        << app->recordingState().get().description();
    // The server is still running and reachable here, so an empty list shows that the local preset
    // sent no audio to it.
    EXPECT_TRUE(services.dictationRequests().empty());

    const auto pasted = fp.pasteboard().contents();
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0].at(std::string(platform::Pasteboard::stringType)), phrase);
    const auto keys = fp.keyEventPoster().posted();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0].keyCode, platform::KeyEventPoster::keyCodeV);

    const auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, phrase);
    EXPECT_DOUBLE_EQ(rows[0].durationSec, 4);
    EXPECT_EQ(rows[0].errorMessage, std::nullopt);
    EXPECT_EQ(rows[0].category, std::nullopt) << "a local dictation is never classified";
    EXPECT_EQ(app->lastTranscription().get(), phrase);
}

// The timeout must leave a row with the error and the saved audio; the retry then completes that
// same row and removes the recording.
TEST_F(DictationEndToEnd, AHungServerTimesOutAndTheRetryCompletesTheEntry) {
    services.hang = true;
    dictate(4);
    ASSERT_TRUE(app->recordingState().get().is(Kind::processing));
    // Both calls must have reached the server before virtual time moves, so that the timeout
    // strikes a request already in flight.
    ASSERT_TRUE(services.server.waitForArrivals(2));  // the recommendation, then the chat call
    fp.queue().advance(25);
    ASSERT_EQ(app->recordingState().get(), RecordingState::error(timeoutText));
    auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].errorMessage, timeoutText);
    ASSERT_TRUE(rows[0].audioPath);
    const std::filesystem::path saved = *rows[0].audioPath;
    EXPECT_EQ(saved.parent_path(), fp.paths().audioDirectory());
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_TRUE(fp.keyEventPoster().posted().empty());

    fp.queue().advance(3);
    // Affects new calls only. The first handler is already inside its wait, which does not look at
    // the flag again.
    services.hang = false;
    bool done = false;
    app->retryTranscriptionHook(rows[0].id, [&] { done = true; });
    ASSERT_TRUE(fp.queue().runUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_EQ(app->recordingState().get(), RecordingState::idle());
    rows = storedRows();
    // Still one row: the retry fills in the failed entry instead of adding another.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, services.dictated);
    EXPECT_EQ(rows[0].errorMessage, std::nullopt);
    EXPECT_EQ(rows[0].audioPath, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(saved));
    EXPECT_EQ(app->lastTranscription().get(), services.dictated);
}

}  // namespace
}  // namespace drav
