/*
 * Checks how a failed dictation is transcribed again from its kept recording. Each test first
 * makes a history entry with an audio file, then calls the app's retry hook with the entry's id
 * and waits for its completion callback. A retry updates that entry in place: success replaces the
 * text and deletes the audio, failure writes the new message and keeps the audio. The scripted
 * pipeline and the virtual clock decide the outcome, and the state, log and analytics events show
 * which path was taken.
 */
#include <gtest/gtest.h>

#include "core/DravikError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/core/DictationFixture.h"
#include "tests/support/Eventually.h"

namespace drav::test {
namespace {

using Kind = AppState::RecordingState::Kind;
using RecordingState = AppState::RecordingState;
using Level = platform::Log::Level;
using Json = platform::json::Value;

class Retry : public DictationTest {
protected:
    // A failed dictation whose recording lies in "Drav/audio".
    HistoryEntry failedDictation() {
        const auto answer = pipeline->behaviour;
        pipeline->behaviour = [](const std::filesystem::path&,
                                 const platform::CancelToken&) -> SpeechResult {
            throw DravikError(502, "Плохой шлюз");
        };
        hold(2, -10);
        settle();
        fp.queue().advance(3);
        pipeline->behaviour = answer;
        return entries().at(0);
    }
    HistoryEntry entry(const platform::Uuid& id) {
        for (const auto& e : entries())
            if (e.id == id) return e;
        // An unknown id fails the test but still returns an empty entry, so the remaining checks
        // run and report as well.
        ADD_FAILURE() << "no entry";
        return {};
    }
    // Runs the retry through the hook and waits until it has ended.
    void retry(const platform::Uuid& id, std::optional<double> advanceBy = std::nullopt) {
        bool done = false;
        app->retryTranscriptionHook(id, [&] { done = true; });
        fp.queue().runUntilIdle();
        if (advanceBy) fp.queue().advance(*advanceBy);
        ASSERT_TRUE(fp.queue().runUntil([&] { return done; }));
        waitForAnalyticsSends();
    }
    // Leaves the bracket open because the callers go on with "]: ..." and the rest of the line.
    std::string prefix(const platform::Uuid& id) { return "retry[" + id.text().substr(0, 8); }

    // Without the hook the app has no link to the coordinator; the tests go through it as a user's
    // click would.
    void SetUp() override { installRetryHook(*app, coordinator); }
};

TEST_F(Retry, ATimedOutRetryKeepsTheRecordingAndASecondRetrySucceeds) {
    const auto failed = failedDictation();
    ASSERT_TRUE(failed.audioPath);
    const std::string audio = *failed.audioPath;

    pipeline->behaviour = ScriptedPipeline::hang;
    retry(failed.id, 25);
    EXPECT_EQ(state(), RecordingState::error(timeoutText));
    EXPECT_EQ(entry(failed.id).errorMessage, timeoutText);
    EXPECT_EQ(entry(failed.id).audioPath, audio);
    EXPECT_TRUE(std::filesystem::exists(audio));
    EXPECT_TRUE(fp.log().contains(Level::error, prefix(failed.id) + "]: FAILED — " + timeoutText));
    EXPECT_EQ(web.waitForEvents("retry_failed")[0].properties, (Json{{"error", timeoutText}}));
    // Waits out the error's reset. The second retry would run from the error state as well, but
    // its log line is expected to say recState=idle.
    fp.queue().advance(3);
    ASSERT_EQ(state(), RecordingState::idle());

    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        return SpeechResult{"Второй раз\nполучилось", UsageInfo{10, 5, 15, 0.25}};
    };
    const double spentBefore = app->settings()->totalSpentUSD();
    retry(failed.id);
    EXPECT_EQ(state(), RecordingState::idle());
    const auto replaced = entry(failed.id);
    EXPECT_EQ(replaced.text, "Второй раз\nполучилось");
    EXPECT_EQ(replaced.errorMessage, std::nullopt);
    EXPECT_EQ(replaced.audioPath, std::nullopt);
    // The entry shows no cost when the user's own key pays, yet the running total of money spent
    // still grows by the 0.25 the run reported.
    EXPECT_EQ(replaced.costUSD, 0.0) << "own key";
    EXPECT_EQ(replaced.promptTokens, 10);
    EXPECT_EQ(replaced.createdAt, failed.createdAt);
    EXPECT_EQ(replaced.durationSec, failed.durationSec);
    EXPECT_EQ(entries().size(), 1u) << "replaced in place, no new entry";
    EXPECT_FALSE(std::filesystem::exists(audio));
    EXPECT_EQ(app->lastTranscription().get(), "Второй раз\nполучилось");
    EXPECT_DOUBLE_EQ(app->settings()->totalSpentUSD() - spentBefore, 0.25);
    EXPECT_EQ(fp.keyEventPoster().posted().size(), 0u) << "a retry pastes nothing";
    // The retry's steps are logged at error level even when they succeed. The length is 21 because
    // characters are counted, not UTF-8 bytes: 6 + 1 + 3 + 1 + 10, line break included. The same
    // break separates words, which makes the word count 3.
    for (const char* line : {"]: start, recState=idle", "]: calling pipeline…",
                             "]: pipeline ok, text len=21", "]: success, replaced entry"}) {
        EXPECT_TRUE(fp.log().contains(Level::error, prefix(failed.id) + line)) << line;
    }
    EXPECT_TRUE(
        fp.log().contains(Level::error, prefix(failed.id) + "]: guard ok, audio at " + audio));
    const auto success = web.waitForEvents("retry_success");
    ASSERT_EQ(success.size(), 1u);
    EXPECT_EQ(success[0].properties, (Json{{"word_count", 3}, {"cost_usd", 0.25}}));
    EXPECT_EQ(web.waitForEvents("retry_clicked", 2).size(), 2u);
}

TEST_F(Retry, AnEntryWithoutUsableAudioIsAborted) {
    const auto failed = failedDictation();
    HistoryEntry plain;
    plain.id = platform::Uuid::random();
    plain.text = "без аудио";
    app->history()->add(plain);
    std::filesystem::remove(*failed.audioPath);  // as the week-old purge would

    // Three ways to have no audio: an id that is not in the history, an entry without a path, and
    // a path whose file is gone. Each ends before the state changes or the pipeline is called.
    for (const auto& id : {platform::Uuid::random(), plain.id, failed.id}) {
        SCOPED_TRACE(id.text());
        retry(id);
        EXPECT_TRUE(fp.log().contains(Level::error, prefix(id) + "]: нет аудио — guard fail"));
        EXPECT_EQ(state(), RecordingState::idle());
    }
    EXPECT_EQ(entry(failed.id), failed);
    const auto aborted = web.waitForEvents("retry_aborted", 3);
    ASSERT_EQ(aborted.size(), 3u);
    EXPECT_EQ(aborted[0].properties, (Json{{"reason", "no_audio"}}));
    EXPECT_EQ(pipeline->calls, 1) << "only the original dictation ran";
}

TEST_F(Retry, ABuildFailureIsWrittenOnTheEntryWithoutAnErrorState) {
    const auto failed = failedDictation();
    // Without the override the coordinator builds its own pipeline. An empty API key together with
    // the embedded key while signed out makes that fail before any transcription starts.
    coordinator->pipelineBuilderOverride = nullptr;
    app->settings()->setApiKey("");
    app->settings()->setUseEmbeddedKey(true);  // signed out: error 4
    std::vector<RecordingState> seen;
    auto connection =
        app->recordingState().changed.connect([&](const RecordingState& s) { seen.push_back(s); });
    retry(failed.id);
    const std::string message =
        "Войди в аккаунт во вкладке «Аккаунт» — для пользования Tessik нужен баланс.";
    EXPECT_EQ(entry(failed.id).errorMessage, message);
    EXPECT_EQ(entry(failed.id).audioPath, failed.audioPath);
    // The exact sequence proves that no error state flashed by in between; the message is left on
    // the entry alone.
    EXPECT_EQ(seen,
              (std::vector<RecordingState>{RecordingState::processing(), RecordingState::idle()}));
    EXPECT_TRUE(
        fp.log().contains(Level::error, prefix(failed.id) + "]: buildPipeline threw: " + message));
    EXPECT_TRUE(web.eventsAfterSettling("retry_failed").empty());
}

// Mended: a retry would take over the state of the dictation under way.
TEST_F(Retry, ARetryDuringARecordingOrATranscriptionOnlyLogsBusy) {
    const auto failed = failedDictation();
    coordinator->handleKeyDown();
    retry(failed.id);
    EXPECT_TRUE(state().is(Kind::recording));
    pipeline->behaviour = ScriptedPipeline::hang;
    mic().setLevel(-10);
    fp.queue().advance(2);
    coordinator->handleKeyUp();
    fp.queue().runUntilIdle();
    ASSERT_TRUE(state().is(Kind::processing));
    retry(failed.id);
    EXPECT_TRUE(state().is(Kind::processing));
    // The call count may lag behind the processing state, so it is polled before the exact
    // comparison. Going past 2 would mean that a retry had run.
    eventually([&] { return pipeline->calls.load() >= 2; });
    EXPECT_EQ(pipeline->calls.load(), 2) << "the original and the dictation, no retry run";
    int busy = 0;
    for (const auto& line : fp.log().lines())
        busy += line.level == Level::error && line.text == prefix(failed.id) + "]: busy";
    // One refusal during the recording and one during processing. Both still reached the callback,
    // or retry() would have failed.
    EXPECT_EQ(busy, 2);
    EXPECT_TRUE(web.eventsAfterSettling("retry_clicked").empty());
    EXPECT_EQ(entry(failed.id), failed);
    // Lets the hanging dictation reach its timeout, so that it does not outlive the test.
    fp.queue().advance(25);
}

// An error on display is not work under way, so it does not block a retry as recording and
// processing do.
TEST_F(Retry, RetryInTheErrorStateRuns) {
    const auto failed = failedDictation();
    app->setRecordingState(RecordingState::error("прошлая ошибка"));
    retry(failed.id);
    EXPECT_TRUE(fp.log().contains(
        Level::error, prefix(failed.id) + "]: start, recState=error(\"прошлая ошибка\")"));
    EXPECT_EQ(entry(failed.id).text, "Привет, мир.");
}

// Mended: the entry follows its recording into "Drav/audio".
TEST_F(Retry, ARecordingOutsideTheAudioFolderIsMovedAndTheEntryFollowsIt) {
    const auto outside = fp.paths().temporaryDirectory() / "tessik-old.m4a";
    platform::writeFileAtomically(outside, "old voice", 0600);
    HistoryEntry old;
    old.id = platform::Uuid::random();
    old.errorMessage = "старая ошибка";
    old.audioPath = outside.string();
    app->history()->add(old);
    // The run has to fail: a success would delete the recording and clear the path, and the move
    // could no longer be seen. It also shows that the entry keeps the new path when the
    // transcription after the move goes wrong.
    pipeline->behaviour = [](const std::filesystem::path&,
                             const platform::CancelToken&) -> SpeechResult {
        throw DravikError(503, "Недоступно");
    };
    retry(old.id);
    const auto moved = (fp.paths().audioDirectory() / "tessik-old.m4a").string();
    EXPECT_EQ(entry(old.id).audioPath, moved);
    EXPECT_EQ(entry(old.id).errorMessage, "Недоступно");
    EXPECT_EQ(platform::readFile(moved), "old voice");
    EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(Retry, ALocalRunHasNoUsageAndIsNotClassified) {
    const auto failed = failedDictation();
    app->history()->updateCategory(failed.id, TextCategory::ideas);
    cloudMode.reset();
    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        return SpeechResult{"локальный текст", std::nullopt};
    };
    app->settings()->setUseEmbeddedKey(true);  // through the backend: no usage, no cost
    const double spent = app->settings()->totalSpentUSD();
    retry(failed.id);
    const auto replaced = entry(failed.id);
    EXPECT_EQ(replaced.text, "локальный текст");
    // Empty, unlike the 0.0 of a run on the user's own key: no usage was reported, so there is no
    // cost to state.
    EXPECT_EQ(replaced.costUSD, std::nullopt);
    EXPECT_EQ(replaced.promptTokens, std::nullopt);
    EXPECT_EQ(replaced.category, TextCategory::ideas) << "kept: no classification follows";
    EXPECT_EQ(app->settings()->totalSpentUSD().get(), spent);
    const auto success = web.waitForEvents("retry_success");
    ASSERT_EQ(success.size(), 1u);
    // The type is checked separately because JSON compares 0 and 0.0 as equal, and the event has
    // to carry the integer when there is no usage.
    EXPECT_TRUE(success[0].properties["cost_usd"].is_number_integer());
    EXPECT_EQ(success[0].properties["cost_usd"], 0);
}

// The hook outlives the coordinator. If it held a strong pointer, the reset would not destroy the
// object and expired() would be false. Called afterwards, it still has to report completion, but
// it writes no log line and leaves the entry as it was.
TEST_F(Retry, TheHookHoldsTheCoordinatorWeakly) {
    const auto failed = failedDictation();
    std::weak_ptr<RecordingCoordinator> weak = coordinator;
    coordinator.reset();
    EXPECT_TRUE(weak.expired());
    retry(failed.id);
    EXPECT_EQ(entry(failed.id), failed);
    EXPECT_FALSE(fp.log().containsPrefix(Level::error, prefix(failed.id)));
}

}  // namespace
}  // namespace drav::test
