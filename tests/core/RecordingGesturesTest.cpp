/*
 * Checks how presses of the record key and the record button turn into recordings, discards,
 * sounds and tips. The tests drive a RecordingCoordinator on a virtual clock: work waiting in
 * fp.queue() runs as a test advances it, so limits can be probed to the millisecond.
 * RecordingGestures calls the coordinator's handlers directly, while FnKey sends events through
 * the key monitor and a HotkeyManager, which adds the rules for chords. Results are read from the
 * shared recording state, the history entries, the log, the played sounds and the analytics
 * events.
 */
#include <gtest/gtest.h>

#include "core/HotkeyManager.h"
#include "shortcuts/Name.h"
#include "tests/core/DictationFixture.h"

namespace drav::test {
namespace {

using Kind = AppState::RecordingState::Kind;
using RecordingState = AppState::RecordingState;
using Level = platform::Log::Level;
using Strings = std::vector<std::string>;

// The tests of this suite call handleKeyDown(), handleKeyUp() and toggleRecording() themselves,
// and a start takes effect within the call. The 150 ms wait for a chord belongs to the Fn path and
// is covered by FnKey below.
class RecordingGestures : public DictationTest {};

// Follows one short tap through its timers: released after 0.3 s, discarded 0.5 s after the
// release (0.49 + 0.01), shown as a tip 0.5 s later and cleared 9 s after that (8.9 + 0.1). Each
// limit is approached from just below first, so a timer that fires early fails too.
TEST_F(RecordingGestures, QuickTapDiscardsAfterTheWindowAndQueuesTheTip) {
    app->settings()->setUseFnHotkey(true);
    hold(0.3, -10);
    const auto file = mic().file();
    EXPECT_TRUE(fp.log().contains(Level::info, "Short tap (0.30s) — awaiting double-tap"));
    fp.queue().advance(0.49);
    EXPECT_TRUE(state().is(Kind::recording)) << "the recording runs on while the window is open";
    EXPECT_TRUE(std::filesystem::exists(file));
    fp.queue().advance(0.01);
    fp.queue().runUntilIdle();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(fp.log().contains(Level::info, "Double-tap window expired — discarding short tap"));
    EXPECT_TRUE(fp.log().contains(Level::info, "ShortTapTip: queued for hotkey=FN"));
    // The six-hour pause between tips counts from this stamp. It is set when the tip is queued,
    // before the nudge is visible, so it equals the current virtual time here.
    EXPECT_EQ(app->settings()->lastShortTapTipAt().get(), fp.clock().now());
    // Its first check came before the discard; the next one, half a second on, finds idle.
    fp.queue().advance(0.5);
    ASSERT_TRUE(app->pendingNudge().get());
    EXPECT_EQ(app->pendingNudge().get()->title, "Слишком короткое нажатие");
    fp.queue().advance(8.9);
    EXPECT_TRUE(app->pendingNudge().get());
    fp.queue().advance(0.1);
    EXPECT_EQ(app->pendingNudge().get(), std::nullopt);
    EXPECT_EQ(soundNames(), Strings{"Pop"});
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(pipeline->calls, 0);
    const auto tips = web.waitForEvents("short_tap_tip_shown");
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].properties, (platform::json::Value{{"hotkey", "FN"}}));
}

// The second press has to come inside the 0.5 s window; here it comes 0.3 s after the release. The
// first tap's recording is kept and carried on, so the entry's length counts from the first press:
// 0.2 + 0.3 + 5 = 5.5 s.
TEST_F(RecordingGestures, DoubleTapGoesHandsFreeAndTheNextPressFinishes) {
    hold(0.2, -10);
    fp.queue().advance(0.3);
    coordinator->handleKeyDown();
    EXPECT_TRUE(fp.log().contains(Level::info, "Double-tap confirmed → toggleSticky"));
    coordinator->handleKeyUp();  // the second release does nothing
    fp.queue().advance(5);
    EXPECT_TRUE(state().is(Kind::recording));
    EXPECT_EQ(fp.audioRecorderFactory().madeCount(), 1) << "one recording without a break";
    coordinator->handleKeyDown();
    settle();
    EXPECT_EQ(state(), RecordingState::idle());
    // "Pop" is the start, "Purr" the switch to hands-free and "Bottle" the stop, so the list also
    // proves the order of the three steps.
    EXPECT_EQ(soundNames(), (Strings{"Pop", "Purr", "Bottle"}));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_NEAR(entries()[0].durationSec, 5.5, 1e-9);
    EXPECT_EQ(app->pendingNudge().get(), std::nullopt) << "no short-tap tip for a double tap";
}

// The limit between tap and hold belongs to the hold: 0.5 s stops at once and opens no double-tap
// window, while the 0.3 s tap above does. The "Bottle" at the end is the sound of a finished
// recording, which a discarded tap does not play.
TEST_F(RecordingGestures, ReleaseAtExactlyHalfASecondIsAHold) {
    hold(0.5, -10);
    EXPECT_TRUE(fp.log().contains(Level::info, "Hold release (0.50s) → stopping"));
    settle();
    // 0.5 s is too short for a dictation, but it was finished, not discarded.
    EXPECT_EQ(state(), RecordingState::error("Слишком коротко — подержи FN дольше"));
    EXPECT_EQ(soundNames(), (Strings{"Pop", "Bottle"}));
}

TEST_F(RecordingGestures, RecordButtonDuringAHoldOrAnOpenWindowFinishes) {
    // During a hold: the release that follows does nothing.
    coordinator->handleKeyDown();
    mic().setLevel(-10);
    fp.queue().advance(2);
    coordinator->toggleRecording();
    // The button has already finished the recording, so this release finds no hold to end. Were it
    // handled as a normal release, a "Bottle" would join the sounds checked below.
    coordinator->handleKeyUp();
    settle();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_EQ(soundNames(), (Strings{"Pop"})) << "the button plays nothing";
}

// The window would expire 0.5 s after the release, and the button is pressed after 0.1 s.
// Finishing has to cancel or disarm that expiry, otherwise it would fall due 0.4 s later and act
// on a recording that has already ended.
TEST_F(RecordingGestures, ButtonWhileTheWindowIsOpenWinsOverItsExpiry) {
    hold(0.2, -10);
    fp.queue().advance(0.1);
    coordinator->toggleRecording();
    // Long enough to pass the expiry, yet shorter than the 3 s after which an error resets to
    // idle, so the error can still be seen below.
    fp.queue().advance(1.5);  // the window's expiry falls due on the way
    settle();
    EXPECT_TRUE(state().is(Kind::error)) << "finished (too short), not silently discarded";
    EXPECT_EQ(state().message, "Слишком коротко — подержи FN дольше");
    EXPECT_FALSE(
        fp.log().contains(Level::info, "Double-tap window expired — discarding short tap"));
    EXPECT_EQ(app->settings()->lastShortTapTipAt().get(), std::nullopt);
}

TEST_F(RecordingGestures, ButtonStartsAndStopsAHandsFreeRecordingSilently) {
    coordinator->toggleRecording();
    EXPECT_TRUE(state().is(Kind::recording));
    mic().setLevel(-10);
    // One second beyond the 60 s that earn a long-hold tip, so the missing tip at the end is due
    // to the hands-free mode and not to the length.
    fp.queue().advance(61);
    coordinator->handleKeyUp();  // no hold pending: nothing
    EXPECT_TRUE(state().is(Kind::recording));
    coordinator->toggleRecording();
    settle();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_TRUE(soundNames().empty());
    EXPECT_EQ(app->settings()->lastLongHoldTipAt().get(), std::nullopt)
        << "a hands-free recording earns no long-hold tip";
}

TEST_F(RecordingGestures, PressesDuringProcessingOrErrorAreIgnored) {
    // The hanging pipeline keeps the state at processing until the 25 s timeout turns it into an
    // error, which gives the test both states to press keys in. The recorder count staying at 1
    // shows that no press started a second recording.
    pipeline->behaviour = ScriptedPipeline::hang;
    hold(2, -10);
    fp.queue().runUntilIdle();
    ASSERT_TRUE(state().is(Kind::processing));
    coordinator->handleKeyDown();
    coordinator->handleKeyUp();
    coordinator->toggleRecording();
    EXPECT_EQ(fp.audioRecorderFactory().madeCount(), 1);
    fp.queue().advance(25);
    settle();
    ASSERT_TRUE(state().is(Kind::error));
    coordinator->handleKeyDown();
    coordinator->toggleRecording();
    EXPECT_EQ(fp.audioRecorderFactory().madeCount(), 1);
    // The error clears 3 s after it was set. The presses made meanwhile have neither prolonged it
    // nor left anything to start once the state is idle.
    fp.queue().advance(3);
    EXPECT_EQ(state(), RecordingState::idle());
}

// Mended: the recorder never started, so there is no dictation to store or report.
TEST_F(RecordingGestures, FailedStartThenHoldReleaseStoresNothingAndKeepsTheStartError) {
    fp.audioRecorderFactory().script.creationError = "нет звукового сервера";
    coordinator->handleKeyDown();
    ASSERT_TRUE(state().is(Kind::error));
    // Kept whole, message included, so that the comparison after the release also catches an error
    // replaced by another one, such as "too short".
    const auto startError = state();
    EXPECT_TRUE(fp.log().containsPrefix(Level::error, "Recording start failed: "));
    fp.queue().advance(1);
    coordinator->handleKeyUp();
    fp.queue().runUntilIdle();
    EXPECT_EQ(state(), startError);
    EXPECT_TRUE(entries().empty());
    // 1 s before the release and 2 s after it make up the 3 s of the reset that was scheduled by
    // the failed start. A release that scheduled its own reset or set a new error would show up
    // here.
    fp.queue().advance(2);
    EXPECT_EQ(state(), RecordingState::idle()) << "the start's own reset, 3 s after it";
    EXPECT_TRUE(web.eventsAfterSettling("transcription_failed").empty());
    EXPECT_EQ(soundNames(), Strings{"Bottle"}) << "the release of a press still sounds";
}

// The tap rules depend on how long the key was held, not on whether a recorder ran: a release
// after 0.2 s opens the window, and its expiry 0.5 s later queues the tip. The start error lasts
// until 3 s after the press, so the tip, though queued at 0.7 s, has to wait for idle.
TEST_F(RecordingGestures, FailedStartThenQuickReleaseStillQueuesTheTip) {
    fp.audioRecorderFactory().script.creationError = "нет звукового сервера";
    coordinator->handleKeyDown();
    fp.queue().advance(0.2);
    coordinator->handleKeyUp();
    fp.queue().advance(0.5);
    EXPECT_TRUE(state().is(Kind::error)) << "nothing to discard";
    EXPECT_TRUE(fp.log().contains(Level::info, "ShortTapTip: queued for hotkey=FN"));
    EXPECT_EQ(app->pendingNudge().get(), std::nullopt) << "shown only once idle";
    fp.queue().advance(3);
    ASSERT_TRUE(app->pendingNudge().get());
}

// The window of the first tap expires at 0.7 s and stamps the tip. The second expiry, at 1.9 s, is
// far inside the six hours and sends nothing. The third comes 21602.4 s after the first, just past
// the 21600 s limit, and is let through.
TEST_F(RecordingGestures, TheShortTapTipWaitsSixHours) {
    hold(0.2, -10);
    fp.queue().advance(1);
    hold(0.2, -10);
    fp.queue().advance(1);
    EXPECT_EQ(web.waitForEvents("short_tap_tip_shown", 1).size(), 1u);
    fp.queue().advance(21600);
    hold(0.2, -10);
    fp.queue().advance(1);
    EXPECT_EQ(web.waitForEvents("short_tap_tip_shown", 2).size(), 2u);
    // Waiting for two events would not notice a third, so the count is taken again after sending
    // has settled.
    EXPECT_EQ(web.eventsAfterSettling("short_tap_tip_shown").size(), 2u);
}

// The limit is strict: 60 s earns no tip, 60.5 s does. The 61 s hold then shows the daily limit,
// because the stamp keeps the value it had when the first tip was queued.
TEST_F(RecordingGestures, LongHoldTipAfterMoreThanAMinuteOncePerDay) {
    hold(60, -10);
    settle();
    EXPECT_EQ(app->settings()->lastLongHoldTipAt().get(), std::nullopt) << "exactly 60 s";
    hold(60.5, -10);
    settle();
    EXPECT_EQ(app->settings()->lastLongHoldTipAt().get(), fp.clock().now());
    EXPECT_TRUE(fp.log().contains(Level::info, "LongHoldTip: queued for hotkey=FN"));
    fp.queue().advance(0.5);  // queued while still recording: the next check finds idle
    ASSERT_TRUE(app->pendingNudge().get());
    EXPECT_EQ(app->pendingNudge().get()->icon, "hand.tap.fill");
    const auto shownAt = app->settings()->lastLongHoldTipAt().get();
    hold(61, -10);
    settle();
    EXPECT_EQ(app->settings()->lastLongHoldTipAt().get(), shownAt) << "within 24 hours";
}

TEST_F(RecordingGestures, TipsNameTheHotkeyOfTheMode) {
    app->settings()->setUseFnHotkey(false);
    // With Fn switched off and no combination set there is no key to name, so a general phrase
    // stands in for it in the tip's text.
    EXPECT_EQ(coordinator->hotkeyDisplayName(), "горячую клавишу записи");
    GlobalShortcuts::tessikRecordAlternative().setShortcut(
        GlobalShortcuts::Shortcut(40, 0x1000 | 0x0800));  // control + option + K
    const auto expected = GlobalShortcuts::tessikRecordAlternative().shortcut()->description();
    EXPECT_EQ(coordinator->hotkeyDisplayName(), expected);
    EXPECT_NE(expected.find("K"), std::string::npos);
    app->settings()->setUseFnHotkey(true);
    EXPECT_EQ(coordinator->hotkeyDisplayName(), "FN");
}

// The tip looks for idle every half second and gives up after 60 checks, about 30 s. Recording
// until 2 s, processing until 27 s and the error until 30 s keep it waiting for that long. The
// final look at 30.9 s finds idle, but no check is left to show the tip.
TEST_F(RecordingGestures, ATipNeverShownWithinHalfAMinuteIsDropped) {
    pipeline->behaviour = ScriptedPipeline::hang;
    coordinator->showNudgeWhenIdle({"sparkles", "t", "b", "FN"});
    hold(2, -10);  // processing for 25 s, then an error for 3 s: 30 s without idle
    fp.queue().advance(25);
    settle();
    fp.queue().advance(2.9);
    EXPECT_EQ(app->pendingNudge().get(), std::nullopt);
    fp.queue().advance(1);
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_EQ(app->pendingNudge().get(), std::nullopt) << "dropped after its 60th check";
}

TEST_F(RecordingGestures, AnEarlierResetClearsALaterError) {
    hold(0.6, -10);  // dropped: an error and its reset 3 s later
    settle();
    fp.queue().advance(2);
    app->setRecordingState(RecordingState::error("другая ошибка"));
    // Adds a second reset, due 3 s from now, while the first one is due in 1 s. Resets are not
    // tied to the error they were scheduled for, so the first clears the new error after 0.9 + 0.1
    // = 1 s.
    coordinator->scheduleErrorReset();
    fp.queue().advance(0.9);
    EXPECT_TRUE(state().is(Kind::error));
    fp.queue().advance(0.1);
    EXPECT_EQ(state(), RecordingState::idle()) << "the first reset does not check the message";
}

// The fixture's pointer is the last owner, so the reset destroys the coordinator while the
// double-tap window is open. The window's task is still in the queue and has to notice this before
// it touches any member; the state stays at recording because the discard was its job.
TEST_F(RecordingGestures, PendingTasksDoNothingOnceTheCoordinatorIsGone) {
    hold(0.2, -10);
    coordinator.reset();
    fp.queue().advance(5);
    EXPECT_TRUE(state().is(Kind::recording)) << "nobody discarded it";
}

// The Fn key as the user presses it: through the key monitor and the hotkey manager, on virtual
// time. Right Ctrl stands in for Fn, so Right Ctrl+C comes here as Fn with a chord.
class FnKey : public DictationTest {
protected:
    // start() puts the manager into Fn mode and writes the "Hotkey mode: FN" line that logLines()
    // leaves out. The state listener is connected afterwards and records changes only, so an
    // untouched idle state leaves seenStates empty.
    FnKey() {
        manager = std::make_unique<HotkeyManager>(coordinator, app->settings());
        manager->start();
        states = app->recordingState().changed.connect(
            [this](const RecordingState& s) { seenStates.push_back(s.description()); });
    }
    void fnDown() { fp.keyMonitor().sendGlobal({platform::LocalEvent::function}); }
    // The function flag stays set because Fn is still held; the second field marks the event as
    // another key going down, which is what makes the press a chord.
    void otherKeyDown() { fp.keyMonitor().sendGlobal({platform::LocalEvent::function, true}); }
    // No flag is left, which the manager takes as the release of Fn.
    void fnUp() { fp.keyMonitor().sendGlobal({0}); }
    std::vector<std::filesystem::path> temporaryFiles() {
        std::vector<std::filesystem::path> files;
        for (const auto& file :
             std::filesystem::directory_iterator(fp.paths().recordingsDirectory()))
            files.push_back(file.path());
        return files;
    }
    // Every line but the mode's own, as "level: text".
    Strings logLines() {
        Strings lines;
        for (const auto& line : fp.log().lines()) {
            if (line.text == "Hotkey mode: FN") continue;
            const char* level = line.level == Level::debug  ? "debug"
                                : line.level == Level::info ? "info"
                                                            : "error";
            lines.push_back(std::string(level) + ": " + line.text);
        }
        return lines;
    }
    // Nothing a chord may leave: sound, tip, entry, event, file, log line, recording state.
    void expectNoTrace() {
        fp.queue().advance(10);  // past any window, tip check or reset
        EXPECT_EQ(state(), RecordingState::idle());
        EXPECT_EQ(seenStates, Strings{}) << "the HUD never showed a recording";
        EXPECT_TRUE(soundNames().empty());
        EXPECT_EQ(app->pendingNudge().get(), std::nullopt);
        EXPECT_EQ(app->settings()->lastShortTapTipAt().get(), std::nullopt);
        EXPECT_TRUE(entries().empty());
        EXPECT_EQ(pipeline->calls, 0);
        EXPECT_TRUE(temporaryFiles().empty());
        EXPECT_EQ(logLines(), Strings{"debug: " + chordLine});
        EXPECT_TRUE(web.eventsAfterSettling().empty());
    }

    const std::string chordLine = "Chord with FN: the press was a shortcut, not a gesture";
    std::unique_ptr<HotkeyManager> manager;
    platform::Connection states;
    Strings seenStates;
};

// Mended: Right Ctrl+C used to play "Pop", record, and end as a release: dropped, tipped, or
// transcribed and pasted.
TEST_F(FnKey, AChordLeavesNoTraceWhenItComes) {
    struct Case {
        const char* what;
        double before;  // seconds Fn is held alone before the other key
        bool startFails;
    };
    const Case cases[] = {
        {"C within 20 ms", 0.02, false},
        {"C after 100 ms, before anything was shown", 0.1, false},
        {"a start that failed, with C after 100 ms", 0.1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.startFails) fp.audioRecorderFactory().script.creationError = "нет звукового сервера";
        fnDown();
        if (!c.startFails) {
            EXPECT_TRUE(mic().isRecording()) << "it starts with the press, so no word is lost";
        }
        fp.queue().advance(c.before);
        EXPECT_TRUE(soundNames().empty());
        otherKeyDown();
        fp.queue().advance(0.05);
        fnUp();
        expectNoTrace();
        fp.log().clear();
        // Undoes the failure so that it cannot leak into a case added after this one.
        fp.audioRecorderFactory().script.creationError.reset();
    }
}

// Recording starts at the press, but sound and state wait until 0.15 s, probed here at 0.149 and
// 0.151 s. The entry lasts 0.151 + 2 = 2.151 s, which shows that the wait delays the signs and not
// the audio.
TEST_F(FnKey, StartSoundAndRecordingStateWaitForFnHeldAloneFor150ms) {
    fnDown();
    EXPECT_TRUE(mic().isRecording());
    fp.queue().advance(0.149);
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_TRUE(soundNames().empty());
    EXPECT_TRUE(fp.log().lines().size() == 1u) << "only the mode line";
    fp.queue().advance(0.002);
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(soundNames(), Strings{"Pop"});
    EXPECT_TRUE(fp.log().contains(Level::info, "Recording started (hold pending)"));
    mic().setLevel(-10);
    fp.queue().advance(2);
    fnUp();
    settle();
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].text, "Привет, мир.");
    EXPECT_NEAR(entries()[0].durationSec, 2.151, 1e-6) << "recorded from the press on";
}

TEST_F(FnKey, AChordAfterTheStartWasShownStillDiscardsIt) {
    fnDown();
    mic().setLevel(-10);
    fp.queue().advance(2);
    const auto file = mic().file();
    otherKeyDown();
    // Checked before Fn is let go: the chord itself discards the recording, and the later release
    // has nothing left to end.
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(std::filesystem::exists(file));
    fnUp();
    fp.queue().advance(10);
    EXPECT_EQ(soundNames(), Strings{"Pop"}) << "no stop sound";
    EXPECT_EQ(seenStates, (Strings{"recording", "idle"}));
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(fp.log().contains(Level::debug, chordLine));
    EXPECT_TRUE(web.eventsAfterSettling().empty());
}

// Mended: the press after a chord used to be ignored whole, even a long hold.
TEST_F(FnKey, APressAfterAChordIsAnOrdinaryPress) {
    fnDown();
    otherKeyDown();
    fnUp();
    fp.queue().advance(0.05);
    fnDown();
    mic().setLevel(-10);
    fp.queue().advance(3);
    fnUp();
    settle();
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].text, "Привет, мир.");
    EXPECT_NEAR(entries()[0].durationSec, 3, 1e-6);
    EXPECT_EQ(soundNames(), (Strings{"Pop", "Bottle"}));
}

TEST_F(FnKey, TapsWithoutAChordKeepTheirRules) {
    // A quick tap is shown when it is let go, and its window still waits for a second tap.
    fnDown();
    fp.queue().advance(0.08);
    fnUp();
    // The tap lasted 80 ms, less than the 150 ms wait, so the release has to bring up the
    // held-back start. Without that a quick tap would give no sound.
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(soundNames(), Strings{"Pop"});
    fp.queue().advance(0.3);
    fnDown();
    fp.queue().advance(0.4);  // held past the window's end: the window closed at the press
    EXPECT_TRUE(fp.log().contains(Level::info, "Double-tap confirmed → toggleSticky"));
    fnUp();
    mic().setLevel(-10);
    fp.queue().advance(5);
    fnDown();
    fnUp();
    settle();
    EXPECT_EQ(soundNames(), (Strings{"Pop", "Purr", "Bottle"}));
    EXPECT_EQ(fp.audioRecorderFactory().madeCount(), 1) << "one recording without a break";
    ASSERT_EQ(entries().size(), 1u);
    // Counted from the first press: 0.08 + 0.3 + 0.4 + 5 = 5.78 s.
    EXPECT_NEAR(entries()[0].durationSec, 5.78, 1e-6);

    // A single tap is discarded with its tip, as before.
    fp.queue().advance(5);
    fnDown();
    fp.queue().advance(0.1);
    fnUp();
    fp.queue().advance(0.5);
    fp.queue().runUntilIdle();
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_TRUE(fp.log().contains(Level::info, "ShortTapTip: queued for hotkey=FN"));
}

// The first tap left a recording waiting for its second tap, and the second press turns out to be
// a shortcut. The pair is then no double tap: the waiting recording is discarded at once, with
// neither "Purr" nor a short-tap tip.
TEST_F(FnKey, AChordOnTheSecondTapTakesTheRecordingBack) {
    fnDown();
    fnUp();
    fp.queue().advance(0.2);
    const auto file = mic().file();
    fnDown();  // the second tap...
    fp.queue().advance(0.1);
    otherKeyDown();  // ...was Right Ctrl+C
    fnUp();
    fp.queue().advance(10);
    EXPECT_EQ(soundNames(), Strings{"Pop"}) << "the first tap's, and nothing for the chord";
    EXPECT_EQ(state(), RecordingState::idle());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(app->pendingNudge().get(), std::nullopt);
    EXPECT_TRUE(entries().empty());
}

// Once hands-free, a press would normally stop the recording, so the stop has to wait until the
// press is known to be no chord. Here the other key comes after 100 ms, within the 150 ms, and the
// recording runs on.
TEST_F(FnKey, AChordDuringAHandsFreeRecordingLeavesItRunning) {
    fnDown();
    fnUp();
    fp.queue().advance(0.2);
    fnDown();
    fnUp();
    ASSERT_EQ(soundNames(), (Strings{"Pop", "Purr"}));
    mic().setLevel(-10);
    fp.queue().advance(3);
    fnDown();
    fp.queue().advance(0.1);
    otherKeyDown();  // Right Ctrl+C while dictating hands-free
    fnUp();
    fp.queue().advance(5);
    EXPECT_EQ(state(), RecordingState::recording());
    EXPECT_EQ(soundNames(), (Strings{"Pop", "Purr"}));
    EXPECT_TRUE(fp.log().contains(Level::debug, chordLine));

    // A plain press ends it once it is let go, or held alone for 150 ms.
    fnDown();
    fp.queue().advance(0.149);
    EXPECT_EQ(soundNames(), (Strings{"Pop", "Purr"}));
    fp.queue().advance(0.002);
    EXPECT_EQ(soundNames(), (Strings{"Pop", "Purr", "Bottle"}));
    fnUp();
    settle();
    ASSERT_EQ(entries().size(), 1u);
    // The final press comes at 0.2 + 3 + 0.1 + 5 = 8.3 s and counts as held alone 0.15 s later,
    // which gives 8.45 s. The release afterwards adds nothing.
    EXPECT_NEAR(entries()[0].durationSec, 8.45, 1e-6) << "stopped at 150 ms";
}

// Mended: a release that came while a menu was open used to be lost, and the recording ran on.
TEST_F(FnKey, AMenuOpenedDuringTheHoldDoesNotSwallowTheRelease) {
    struct Case {
        const char* what;
        bool custom;
    };
    // Fn has to come first: the fixture starts in Fn mode, and the custom case switches it off
    // without switching it back.
    const Case cases[] = {{"Fn", false}, {"the custom combination", true}};
    const GlobalShortcuts::Shortcut controlF5(96, GlobalShortcuts::CarbonModifier::controlKey);
    const auto code = static_cast<std::uint32_t>(controlF5.carbonKeyCode());
    const auto modifiers = static_cast<std::uint32_t>(controlF5.carbonModifiers());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.custom) {
            GlobalShortcuts::tessikRecordAlternative().setShortcut(controlF5);
            app->settings()->setUseFnHotkey(false);
            // Lets the work queued by the mode change run before the combination is pressed.
            fp.queue().runUntilIdle();
        }
        const auto before = entries().size();
        if (c.custom)
            fp.hotKeyCenter().press(code, modifiers);
        else
            fnDown();
        mic().setLevel(-10);
        fp.queue().advance(2);
        fp.localEvents().openMenu();
        if (c.custom)
            fp.hotKeyCenter().release(code, modifiers);
        else
            fnUp();
        // Settles while the menu is still open. Closing it first would also pass if the release
        // were merely held back until then.
        settle();
        fp.localEvents().closeMenu();
        EXPECT_EQ(state(), RecordingState::idle());
        ASSERT_EQ(entries().size(), before + 1) << "the release ended the recording";
        EXPECT_NEAR(entries()[0].durationSec, 2, 0.2);
    }
}

}  // namespace
}  // namespace drav::test
