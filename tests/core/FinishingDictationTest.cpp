/*
 * Drives whole dictations on virtual time and checks what each leaves behind: state, history
 * entry, audio file, pasteboard, counters and analytics events. A test sets the scripted
 * pipeline's reply, records with hold(), notes the microphone's file and lets settle() bring the
 * run and its events to an end. Entries, keystrokes and events add up within a test, so loops
 * compare with an earlier count, and entries()[0] is the newest entry. An error message is given
 * time to clear before the next recording. The last test calls persistAudio() alone, on real file
 * systems.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/DictationRules.h"
#include "core/DravikError.h"
#include "core/RetryableError.h"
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

// Joins the words with single spaces and puts none at the ends, so the text holds exactly `count`
// words and can be compared whole with what was stored. Zero gives an empty string.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string("слово");
    return text;
}

class FinishingDictation : public DictationTest {
protected:
    std::vector<platform::Pasteboard::Item> pasted() { return fp.pasteboard().contents(); }
    // Counts key-downs of V and skips the releases, so one paste counts once. The number covers
    // the whole test so far.
    int pasteKeystrokes() {
        int downs = 0;
        for (const auto& event : fp.keyEventPoster().posted())
            downs += event.keyDown && event.keyCode == platform::KeyEventPoster::keyCodeV;
        return downs;
    }
};

struct DropCase {
    double seconds;
    float peakDb;
    const char* message;  // null: transcribed
};

// Seven recordings pass through one coordinator, four dropped and three sent. The limits have to
// hold for the length and peak the coordinator measures, not just for numbers handed to the rules.
TEST_F(FinishingDictation, DropRulesOnTheStoppedRecording) {
    const DropCase cases[] = {
        {1.19, -10, "Слишком коротко — подержи FN дольше"},
        {1.2, -10, nullptr},
        {2, -25, "Похоже на тишину — запись отброшена"},
        {2, -20, nullptr},
        {3, -25, nullptr},
        {1, -50, "Слишком коротко и тихо — попробуй ещё раз"},
        {4, -45, "Слишком тихо — говори ближе к микрофону"},
    };
    // The running number of entries; only kept recordings raise it.
    std::size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.peakDb << " dB");
        hold(c.seconds, c.peakDb);
        // The path is noted before the dictation ends, to look afterwards for a file that should
        // be gone.
        const auto file = mic().file();
        settle();
        if (c.message) {
            EXPECT_EQ(state(), RecordingState::error(c.message));
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_EQ(entries().size(), stored) << "a dropped recording leaves no entry";
            // A message shows for three seconds of virtual time; without this step the next round
            // would start with it still on.
            fp.queue().advance(3);
            EXPECT_EQ(state(), RecordingState::idle());
        } else {
            EXPECT_EQ(state(), RecordingState::idle());
            EXPECT_EQ(entries().size(), ++stored);
            fp.queue().advance(1);
        }
    }
    // A dropped recording never reaches the pipeline.
    EXPECT_EQ(pipeline->calls, 3);
    const auto dropped = web.waitForEvents("record_dropped", 4);
    ASSERT_EQ(dropped.size(), 4u);
    // The event is found by its length of 1.0 s, which one row alone has, so no order of arrival
    // is assumed. The flag proves that the loop met it; otherwise a missing event would pass
    // unnoticed.
    bool sawAllReasons = false;
    for (const auto& event : dropped) {
        if (event.properties["duration_sec"] == 1.0) {
            sawAllReasons = true;
            EXPECT_EQ(event.properties, (Json{{"duration_sec", 1.0},
                                              {"peak_db", -50.0},
                                              {"reason_short", true},
                                              {"reason_quiet", true},
                                              {"reason_suspicious", true}}));
        }
    }
    EXPECT_TRUE(sawAllReasons);
    EXPECT_TRUE(fp.log().contains(Level::info,
                                  "Recording dropped (short=true, quiet=true, suspicious=true)"));
}

TEST_F(FinishingDictation, SuccessStoresCountsPastesAndReports) {
    // Makes the 1 expected below stand for this dictation alone.
    app->settings()->setTotalRequests(0);
    hold(4.25, -12.34f);
    const auto file = mic().file();
    settle();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(std::filesystem::exists(file)) << "an accepted dictation keeps no audio";
    EXPECT_EQ(app->lastTranscription().get(), "Привет, мир.");
    // The log keeps two decimals of the length and one of the level, so -12.34 dB reads -12.3dB.
    EXPECT_TRUE(
        fp.log().contains(Level::info, "Recording stopped: 2048B, dur=4.25s, peak=-12.3dB"));

    const auto list = entries();
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = list[0];
    EXPECT_EQ(entry.text, "Привет, мир.");
    EXPECT_DOUBLE_EQ(entry.durationSec, 4.25);
    EXPECT_EQ(entry.errorMessage, std::nullopt);
    EXPECT_EQ(entry.modelUsed, std::string(title(PipelinePreset::fast)));
    EXPECT_EQ(entry.costUSD, 0.0) << "own key: the user pays OpenRouter, not us";
    EXPECT_EQ(entry.promptTokens, 100);
    EXPECT_EQ(entry.completionTokens, 20);
    EXPECT_EQ(entry.appContext, "Редактор");
    EXPECT_EQ(entry.audioPath, std::nullopt);

    EXPECT_EQ(app->settings()->totalRequests().get(), 1) << "one request, counted once";
    // The spent total takes the 0.0012 of the reply even though the entry books 0 for an own key.
    EXPECT_DOUBLE_EQ(app->settings()->totalSpentUSD().get(), 0.0012);
    // The clock is virtual, so the stamp can be compared exactly.
    EXPECT_EQ(app->settings()->lastRequestAt().get(), fp.clock().now());

    EXPECT_EQ(pasteKeystrokes(), 1);
    ASSERT_EQ(pasted().size(), 1u);
    EXPECT_EQ(pasted()[0].at(std::string(platform::Pasteboard::stringType)), "Привет, мир.");

    const auto finished = web.waitForEvents("record_finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].properties,
              (Json{{"duration_sec", 4.25},
                    {"peak_db", static_cast<double>(-12.3f)},  // rounded in single precision
                    {"front_app", "Редактор"}}));
    const auto success = web.waitForEvents("transcription_success");
    ASSERT_EQ(success.size(), 1u);
    auto props = success[0].properties;
    // The latency is not pinned to a number: its type is checked, then it is taken out so that the
    // rest can be compared as a whole, where an extra or absent property fails too.
    EXPECT_TRUE(props["client_latency_ms"].is_number_integer());
    props.erase("client_latency_ms");
    EXPECT_EQ(props, (Json{{"duration_sec", 4.25},
                           {"word_count", 2},
                           {"cost_usd", 0.0012},
                           {"preset", std::string(title(PipelinePreset::fast))},
                           {"mode_proxy", false},
                           {"preset_local", false}}));
}

TEST_F(FinishingDictation, CostThroughTheBackendAndWithoutUsage) {
    // The setting and the mode the pipeline ran in are separate inputs. The entry's cost follows
    // the setting; "mode_proxy" in the event follows the mode.
    app->settings()->setUseEmbeddedKey(true);
    cloudMode = OpenRouterService::Mode::proxy("tok");
    hold(2, -10);
    settle();
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].costUSD, 0.0012);

    // No usage (the local preset): no cost through the backend, 0 with the own key.
    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        return SpeechResult{"локально", std::nullopt};
    };
    // The pipeline now runs in no cloud mode while the setting still says backend, so the cost is
    // unknown and stored as none.
    cloudMode.reset();
    hold(2, -10);
    settle();
    EXPECT_EQ(entries()[0].costUSD, std::nullopt);
    EXPECT_EQ(entries()[0].promptTokens, std::nullopt);
    // The same reply without usage, now under the own key: the cost becomes a known 0.
    app->settings()->setUseEmbeddedKey(false);
    hold(2, -10);
    settle();
    EXPECT_EQ(entries()[0].costUSD, 0.0);
    const auto success = web.waitForEvents("transcription_success", 3);
    ASSERT_EQ(success.size(), 3u);
    // The three events are counted rather than indexed, so their order does not matter. The
    // integer check tells a bare 0 from a floating-point 0.0.
    int zeroCosts = 0, proxies = 0;
    for (const auto& event : success) {
        zeroCosts +=
            event.properties["cost_usd"] == 0 && event.properties["cost_usd"].is_number_integer();
        // Only the first round counts here: the later two ran without a cloud mode, even the one
        // whose setting said backend.
        proxies += event.properties["mode_proxy"] == true;
    }
    EXPECT_EQ(zeroCosts, 2) << "no usage reports the integer 0";
    EXPECT_EQ(proxies, 1);
}

TEST_F(FinishingDictation, HallucinationFilterAt300WordsPerMinute) {
    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        // 21 words in 4 s are 315 a minute, above the limit of 300. The text must not reach the
        // paste, the entry or the last transcription, but the request was made, so the spend is
        // still counted.
        return SpeechResult{words(21), UsageInfo{1, 1, 2, 0.5}};
    };
    hold(4, -10);
    const auto file = mic().file();
    settle();
    EXPECT_EQ(state(), RecordingState::error("Слишком быстро или ошибка распознавания"));
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].text, "");
    EXPECT_EQ(entries()[0].errorMessage,
              "Слишком быстро или ошибка распознавания. Текст не вставлен.");
    // The entry books 0 under the own key, while the event below reports the reply's 0.5.
    EXPECT_EQ(entries()[0].costUSD, 0.0);
    EXPECT_EQ(app->lastTranscription().get(), "");
    EXPECT_EQ(pasteKeystrokes(), 0);
    EXPECT_EQ(app->settings()->totalRequests().get(), 1) << "recordSpend only";
    // Compared as a prefix because the preview runs on past these two words.
    EXPECT_TRUE(fp.log().containsPrefix(Level::error,
                                        "Hallucination dropped: dur=4.00s, words=21, wpm=315, "
                                        "preview=\"слово слово"));
    const auto events = web.waitForEvents("transcription_hallucinated");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].properties,
              (Json{{"duration_sec", 4.0}, {"word_count", 21}, {"wpm", 315}, {"cost_usd", 0.5}}));

    fp.queue().advance(3);
    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        // 20 words in the same 4 s are exactly 300 a minute.
        return SpeechResult{words(20), std::nullopt};
    };
    hold(4, -10);
    settle();
    EXPECT_EQ(state(), RecordingState::idle()) << "exactly 300 words per minute passes";
    EXPECT_EQ(app->lastTranscription().get(), words(20));
}

// A kill at any moment after the reply leaves the entry or the recording: the recording goes
// only once its entry is stored, and stays when the entry cannot be stored.
TEST_F(FinishingDictation, TheRecordingGoesOnlyOnceItsEntryIsStored) {
    struct Case {
        const char* name;
        int words;  // 21 in 4 s are filtered as a hallucination
        bool storeFails;
    };
    const Case cases[] = {
        {"accepted", 2, false},
        {"hallucination", 21, false},
        {"accepted, the history refuses the write", 2, true},
        {"hallucination, the history refuses the write", 21, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda refers to the row itself, which outlives the run because settle() ends the
        // run within this round.
        pipeline->behaviour = [&c](const std::filesystem::path&, const platform::CancelToken&) {
            return SpeechResult{words(c.words), std::nullopt};
        };
        // The trigger makes SQLite refuse inserts into entries while reads go on working, so just
        // the store step of the dictation fails.
        if (c.storeFails)
            app->history()->db()->exec(
                "CREATE TRIGGER refuse BEFORE INSERT ON entries "
                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
        const auto before = entries().size();
        const int pastesBefore = pasteKeystrokes();
        // Set at the first change of the list, the moment the entry is added, and left alone by
        // later changes. Staying empty means that no change came, which the check below tells
        // apart from a file already gone.
        std::optional<bool> recordingThereAtTheAdd;
        auto watch = app->history()->entries.changed.connect([&](const auto&) {
            if (!recordingThereAtTheAdd)
                recordingThereAtTheAdd = std::filesystem::exists(mic().file());
        });
        hold(4, -10);
        const auto file = mic().file();
        settle();
        // Cut off before the delayed store further down adds its entry, and before the locals the
        // handler refers to go out of scope.
        watch.disconnect();
        const bool accepted = c.words < 21;
        EXPECT_EQ(pasteKeystrokes(), pastesBefore + (accepted ? 1 : 0))
            << "the paste does not depend on the history";
        if (c.storeFails) {
            EXPECT_EQ(entries().size(), before);
            EXPECT_TRUE(std::filesystem::exists(file)) << "all that is left of the dictation";
            EXPECT_TRUE(fp.log().containsPrefix(
                Level::info, "Kept a dictation the history could not store"));
            // With the trigger gone, moving the clock is all it takes: the coordinator stores the
            // kept dictation by itself, without a call from here. Only then may the file go, as on
            // the ordinary path.
            app->history()->db()->exec("DROP TRIGGER refuse;");
            fp.queue().advance(10);
            EXPECT_EQ(entries().size(), before + 1) << "stored once the history takes it";
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            ASSERT_EQ(entries().size(), before + 1);
            EXPECT_EQ(recordingThereAtTheAdd, true);
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        fp.queue().advance(3);
    }
}

// A microphone that stops on the way (the sound server died) is told at once; the recording
// runs on to the user's end and what came before is sent as usual.
TEST_F(FinishingDictation, AMicrophoneThatStopsIsToldAndWhatCameIsSent) {
    const std::string notice = "Микрофон отключился — отправлю то, что успел записать";
    // The two rounds differ in how the recording starts and ends: a toggle on both sides, or a key
    // pressed and released.
    for (const bool handsFree : {false, true}) {
        SCOPED_TRACE(handsFree ? "hands-free" : "held");
        const auto before = entries().size();
        if (handsFree)
            coordinator->toggleRecording();
        else
            coordinator->handleKeyDown();
        mic().setLevel(-10);
        fp.queue().advance(2);
        EXPECT_EQ(state(), RecordingState::recording());
        mic().failCapture();
        // Within 0.3 s the loss has to be noticed. The state stays a recording and merely gains
        // the notice.
        fp.queue().advance(0.3);
        EXPECT_EQ(state(), RecordingState::recording(notice));
        EXPECT_TRUE(fp.log().contains(
            Level::error, "Microphone stopped during the recording; what was recorded is kept"));
        fp.queue().advance(2);
        EXPECT_EQ(state(), RecordingState::recording(notice)) << "the recording is not cut short";
        if (handsFree)
            coordinator->toggleRecording();
        else
            coordinator->handleKeyUp();
        settle();
        EXPECT_EQ(state(), RecordingState::idle());
        ASSERT_EQ(entries().size(), before + 1);
        EXPECT_EQ(entries()[0].text, "Привет, мир.");
        // 2 + 0.3 + 2 = 4.3 s: the length runs to the user's end, not to the failure after 2 s.
        EXPECT_DOUBLE_EQ(entries()[0].durationSec, 4.3);
        fp.queue().advance(1);
    }
}

TEST_F(FinishingDictation, PunctuationIsPastedAndEmptyTextIsStoredButNotPasted) {
    // Punctuation holds no countable words, so the limit on words per minute cannot catch it and
    // it is pasted as it stands.
    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        return SpeechResult{"…?!", std::nullopt};
    };
    hold(1.5, -10);
    settle();
    EXPECT_EQ(pasteKeystrokes(), 1);
    fp.queue().advance(1);

    // An old text put there first, so that the empty value below shows the empty reply replacing
    // it.
    app->setLastTranscription("прежний");
    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        return SpeechResult{"", std::nullopt};
    };
    hold(1.5, -10);
    settle();
    EXPECT_EQ(state(), RecordingState::idle());
    // Still the one keystroke of the first round. An empty reply pastes nothing, yet it is stored
    // without an error and reported as a success.
    EXPECT_EQ(pasteKeystrokes(), 1);
    EXPECT_EQ(app->lastTranscription().get(), "");
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(entries()[0].text, "");
    EXPECT_EQ(entries()[0].errorMessage, std::nullopt);
    EXPECT_EQ(web.waitForEvents("transcription_success", 2).size(), 2u);
}

TEST_F(FinishingDictation, WithoutAccessibilityTheTextStaysOnThePasteboard) {
    // Without this permission the paste keystroke is not sent, and the text has to wait on the
    // pasteboard.
    fp.accessibilityTrust().setTrusted(false);
    // Foreign text lies on the pasteboard first. The dictation must replace it and not put it
    // back, since the message tells the user to press Ctrl+V.
    fp.pasteboard().simulateUserCopy("чужое");
    // With no name for the front application the entry stores none, while the event says
    // "unknown".
    fp.workspace().setFrontmostApplicationName(std::nullopt);
    hold(2, -10);
    settle();
    EXPECT_EQ(state(), RecordingState::error(
                           "Текст в буфере, Ctrl+V вставит. Дай Accessibility для авто-вставки."));
    ASSERT_EQ(pasted().size(), 1u);
    EXPECT_EQ(pasted()[0].at(std::string(platform::Pasteboard::stringType)), "Привет, мир.");
    EXPECT_EQ(pasteKeystrokes(), 0);
    EXPECT_TRUE(fp.log().containsPrefix(Level::error, "Injection failed: "));
    // A failed paste is not a failed dictation: the entry and the last transcription still get
    // their text.
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].appContext, std::nullopt);
    EXPECT_EQ(app->lastTranscription().get(), "Привет, мир.");
    EXPECT_EQ(web.waitForEvents("injection_failed_clipboard_fallback").size(), 1u);
    EXPECT_EQ(web.waitForEvents("record_finished")[0].properties["front_app"], "unknown");
    fp.queue().advance(3);
    EXPECT_EQ(state(), RecordingState::idle());
}

TEST_F(FinishingDictation, AFailedRunKeepsTheRecordingAndItsDuration) {
    // The text of the thrown error is carried unchanged into the state, the entry, the log and the
    // event.
    pipeline->behaviour = [](const std::filesystem::path&,
                             const platform::CancelToken&) -> SpeechResult {
        throw DravikError(500, "Сервер ответил ошибкой");
    };
    hold(3.5, -10);
    const auto file = mic().file();
    settle();
    EXPECT_EQ(state(), RecordingState::error("Сервер ответил ошибкой"));
    // The file keeps its name and moves to the audio folder. The entry's path has to follow it, or
    // a retry would look in the old place.
    const auto saved = fp.paths().audioDirectory() / file.filename();
    EXPECT_FALSE(std::filesystem::exists(file)) << "moved, not copied";
    ASSERT_TRUE(std::filesystem::exists(saved));
    const auto list = entries();
    ASSERT_EQ(list.size(), 1u);
    const auto& entry = list[0];
    EXPECT_EQ(entry.errorMessage, "Сервер ответил ошибкой");
    EXPECT_EQ(entry.audioPath, saved.string());
    EXPECT_DOUBLE_EQ(entry.durationSec, 3.5) << "mended: the measured duration, not 0";
    EXPECT_EQ(entry.text, "");
    // No reply came, so the cost is unknown and stays none, even under an own key.
    EXPECT_EQ(entry.costUSD, std::nullopt);
    EXPECT_TRUE(fp.log().contains(Level::error, "finishRecording failed: Сервер ответил ошибкой"));
    const auto failed = web.waitForEvents("transcription_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].properties,
              (Json{{"error", "Сервер ответил ошибкой"}, {"is_retryable", true}}));
}

TEST_F(FinishingDictation, TheRunTimesOutAfter25SecondsAndTheRecordingIsSaved) {
    pipeline->hangNotingCancel();
    hold(2, -10);
    const auto file = mic().file();
    // Starts the run without moving the clock. The run hangs, so from here on the test moves time
    // by hand.
    fp.queue().runUntilIdle();
    ASSERT_TRUE(state().is(Kind::processing));
    // 4.9 + 0.1 = 5 s: the slow notice comes on at the fifth second and not before.
    fp.queue().advance(4.9);
    EXPECT_FALSE(app->slowProcessing().get());
    fp.queue().advance(0.1);
    EXPECT_TRUE(app->slowProcessing().get());
    // 5 + 19.9 = 24.9 s is still processing; the last 0.1 s reaches 25 and ends the run. The slow
    // notice has to go with it.
    fp.queue().advance(19.9);
    EXPECT_TRUE(state().is(Kind::processing));
    fp.queue().advance(0.1);
    EXPECT_EQ(state(), RecordingState::error(timeoutText));
    EXPECT_FALSE(app->slowProcessing().get());
    ASSERT_EQ(entries().size(), 1u);
    const auto saved = fp.paths().audioDirectory() / file.filename();
    EXPECT_EQ(entries()[0].audioPath, saved.string());
    EXPECT_EQ(entries()[0].errorMessage, timeoutText);
    EXPECT_TRUE(std::filesystem::exists(saved));
    // The worker notes the cancel on its own thread, perhaps after the state has changed, so the
    // queue is run until the flag shows.
    fp.queue().runUntil([&] { return pipeline->sawCancel.load(); });
    EXPECT_TRUE(pipeline->sawCancel) << "the losing run is cancelled";
}

// Mended: the recording used to stay behind in the temporary folder with no entry naming it.
TEST_F(FinishingDictation, ABuildFailureSavesTheRecordingForARetry) {
    installRetryHook(*app, coordinator);
    // Takes away the scripted builder so that the real choice is made. With the local preset and
    // no model on disk it fails before any pipeline exists.
    coordinator->pipelineBuilderOverride = nullptr;
    app->settings()->setPreset(PipelinePreset::local);
    hold(2, -10);
    const auto file = mic().file();
    settle();
    const std::string message =
        "Локальная модель не загружена. Зайди в Настройки → Локальная модель и нажми «Скачать».";
    EXPECT_EQ(state(), RecordingState::error(message));
    const auto saved = fp.paths().audioDirectory() / file.filename();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(saved));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].errorMessage, message);
    EXPECT_EQ(entries()[0].audioPath, saved.string());
    EXPECT_DOUBLE_EQ(entries()[0].durationSec, 2);
    // The entry names the preset although its pipeline was never built.
    EXPECT_EQ(entries()[0].modelUsed, std::string(title(PipelinePreset::local)));
    const auto failed = web.waitForEvents("transcription_failed");
    ASSERT_EQ(failed.size(), 1u);
    // No request was sent, but the recording was saved, and that makes it retryable.
    EXPECT_EQ(failed[0].properties, (Json{{"error", message}, {"is_retryable", true}}));
    fp.queue().advance(3);

    // Once the model is there, the retry finishes the dictation and the recording goes.
    coordinator->pipelineBuilderOverride = [this] {
        return RecordingCoordinator::PipelineSetup{pipeline, std::nullopt};
    };
    bool done = false;
    app->retryTranscriptionHook(entries()[0].id, [&] { done = true; });
    // The retry tells its end through the callback, so the queue runs until that has come; a retry
    // that never ends fails here.
    ASSERT_TRUE(fp.queue().runUntil([&] { return done; }));
    EXPECT_EQ(entries()[0].text, "Привет, мир.");
    EXPECT_FALSE(std::filesystem::exists(saved));
}

// Mended: a failure whose recording could not be moved used to leave it unnamed in the
// temporary folder.
TEST_F(FinishingDictation, ARecordingThatCannotBeSavedIsStillNamedOnTheEntry) {
    const auto audioFolder = fp.paths().audioDirectory();
    std::filesystem::remove_all(audioFolder);
    // A plain file takes the folder's name, so the folder cannot be created and nothing can be
    // moved into it.
    platform::writeFileAtomically(audioFolder, "in the way", 0600);
    pipeline->behaviour = [](const std::filesystem::path&,
                             const platform::CancelToken&) -> SpeechResult {
        throw DravikError(500, "Сервер ответил ошибкой");
    };
    hold(2, -10);
    const auto file = mic().file();
    settle();
    EXPECT_TRUE(fp.log().containsPrefix(Level::error, "persistAudio failed: "));
    EXPECT_EQ(state(), RecordingState::error("Сервер ответил ошибкой"));
    ASSERT_EQ(entries().size(), 1u);
    // The move failed, so the entry names the temporary path, the one place where a retry can
    // still find the recording.
    EXPECT_EQ(entries()[0].audioPath, file.string());
    EXPECT_TRUE(std::filesystem::exists(file));
    // Retryable depends on the recording still existing, not on the move having worked.
    EXPECT_EQ(web.waitForEvents("transcription_failed")[0].properties["is_retryable"], true);

    // A successful retry lets go of it there too.
    fp.queue().advance(3);
    installRetryHook(*app, coordinator);
    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        return SpeechResult{"Со второго раза", std::nullopt};
    };
    bool done = false;
    // The retry reads from the temporary path and, once it succeeds, removes the file there, just
    // as it would in the audio folder.
    app->retryTranscriptionHook(entries()[0].id, [&] { done = true; });
    ASSERT_TRUE(fp.queue().runUntil([&] { return done; }));
    EXPECT_EQ(entries()[0].text, "Со второго раза");
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Mended: the entry used to name the temporary file that was gone and call it retryable, so the
// retry could only end in "retry_aborted".
TEST_F(FinishingDictation, AFailureWhoseRecordingIsGoneIsNotRetryable) {
    struct Case {
        const char* what;
        bool hangs;
        const char* message;
    };
    const Case cases[] = {
        {"the run fails", false, "Сервер ответил ошибкой"},
        {"the run times out", true, "Время ожидания истекло"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = entries().size();
        const bool hangs = c.hangs;
        // Whatever took the file (a cleaner of the temporary folder), it is gone when the run ends.
        pipeline->behaviour = [hangs](const std::filesystem::path& file,
                                      const platform::CancelToken& cancel) -> SpeechResult {
            // The file vanishes while the run is under way, so at its end there is nothing left to
            // move or to name.
            std::filesystem::remove(file);
            if (hangs) return ScriptedPipeline::hang(file, cancel);
            throw DravikError(500, "Сервер ответил ошибкой");
        };
        hold(2, -10);
        const auto file = mic().file();
        fp.queue().runUntilIdle();  // the run starts
        // The worker removes the file on its own thread, hence the wait in real time. If the clock
        // moved first, the time-out could still find the file and save it, and the entry would be
        // retryable.
        ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(file); }));
        // The failing run ends by itself; just the hanging one needs the 25 seconds.
        if (hangs) fp.queue().advance(25);
        settle();
        // The time-out text differs from timeoutText, which offers a retry: without a recording
        // there is nothing to send again.
        EXPECT_EQ(state(), RecordingState::error(c.message));
        ASSERT_EQ(entries().size(), before + 1);
        EXPECT_EQ(entries()[0].errorMessage, c.message);
        EXPECT_EQ(entries()[0].audioPath, std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(fp.paths().audioDirectory() / file.filename()));
        // Each round adds one entry and one event, so the entry count also tells how many events
        // to wait for; the newest comes last.
        const auto failed = web.waitForEvents("transcription_failed", before + 1);
        EXPECT_EQ(failed.back().properties, (Json{{"error", c.message}, {"is_retryable", false}}));
        fp.queue().advance(3);
    }
}

// A rename cannot cross file systems, so a recording in /dev/shm and a data folder elsewhere force
// the contents to be carried over. The result must be a file that its owner alone can read and
// write.
TEST(PersistAudio, MovesAcrossFileSystemsIntoAPrivateFile) {
    platform::FakePlatform fp;
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    // The random part of the name keeps runs at the same time apart.
    const auto temp =
        std::filesystem::path("/dev/shm") / ("drav-persist-" + platform::Uuid::random().text());
    std::filesystem::create_directories(temp);
    const auto data = fp.paths().dataDirectory().parent_path();
    // Only the temporary root changes; data and config stay where the fake platform put them. The
    // static persistAudio() is handed no folder, so its target comes from these platform paths.
    fp.platform().paths = std::make_shared<platform::Paths>(
        platform::Paths::Roots{data, fp.paths().configDirectory().parent_path(), temp});
    struct stat a {
    }, b{};
    ::stat(temp.c_str(), &a);
    ::stat(data.c_str(), &b);
    // An equal st_dev means one file system, where a plain rename would do and the test would show
    // nothing.
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "one file system";

    const auto recording = temp / "tessik-1.m4a";
    // Created with wider rights than 0600, so the private mode checked below has to come from
    // persistAudio() and not from the source.
    platform::writeFileAtomically(recording, "voice", 0644);
    const auto saved = RecordingCoordinator::persistAudio(recording);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (platform::paths().audioDirectory() / "tessik-1.m4a").string());
    EXPECT_FALSE(std::filesystem::exists(recording));
    EXPECT_EQ(platform::readFile(*saved), "voice");
    struct stat info {};
    ASSERT_EQ(::stat(saved->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Already in place (a retry): stays; no file at all: none.
    EXPECT_EQ(RecordingCoordinator::persistAudio(*saved), saved);
    // Source and target were the same path in that call, and the contents have to survive it.
    EXPECT_EQ(platform::readFile(*saved), "voice");
    EXPECT_EQ(RecordingCoordinator::persistAudio(temp / "missing.m4a"), std::nullopt);
    std::filesystem::remove_all(temp);
}

}  // namespace
}  // namespace drav::test
