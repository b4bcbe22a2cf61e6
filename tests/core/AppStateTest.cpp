/*
 * Exercises AppState over a fake platform whose queue runs on virtual time, so that nudge timers
 * can be stepped without real waiting. The tests cover three kinds of behaviour: what a state
 * change does to the other observable values, how changes in the four stores surface through
 * objectWillChange, and which timers and requests the state starts by itself. Observers are
 * connected only after the setup steps, so their counters hold just the changes under test.
 */
#include <gtest/gtest.h>

#include "account/AccountStore.h"
#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "history/HistoryStore.h"
#include "history/InsightsStore.h"
#include "platform/fake/FakePlatform.h"
#include "tests/core/DictationFixture.h"

namespace drav {
namespace {

using platform::FakePlatform;
using RecordingState = AppState::RecordingState;

// The cards differ only in their title, so comparing pendingNudge with a card tells which of them
// is on show.
NudgeContent card(const char* title) {
    return {"sparkles", title, "body", "FN"};
}

TEST(AppState, StartsIdleWithNothingPending) {
    // Declared before the state, so it is destroyed after it and the platform outlives the object
    // that uses it.
    FakePlatform fp;
    AppState state;
    EXPECT_EQ(state.recordingState().get(), RecordingState::idle());
    EXPECT_EQ(state.lastTranscription().get(), "");
    EXPECT_FALSE(state.slowProcessing().get());
    EXPECT_EQ(state.pendingNudge().get(), std::nullopt);
    EXPECT_EQ(state.mainSection().get(), MainSection::home);
    EXPECT_FALSE(state.retryTranscriptionHook);
    ASSERT_TRUE(state.settings() && state.history() && state.account() && state.insights());
}

TEST(AppState, RecordingStatesCompareByCaseAndErrorMessage) {
    EXPECT_EQ(RecordingState::error("A"), RecordingState::error("A"));
    EXPECT_NE(RecordingState::error("A"), RecordingState::error("B"));
    EXPECT_NE(RecordingState::error("A"), RecordingState::idle());
    EXPECT_NE(RecordingState::recording(), RecordingState::processing());
    // The message is put between quotes as it is; quotes inside it are not escaped.
    EXPECT_EQ(RecordingState::error("нет \"звука\"").description(), "error(\"нет \"звука\"\")");
    EXPECT_EQ(RecordingState::processing().description(), "processing");
}

TEST(AppState, LeavingProcessingClearsTheSlowFlag) {
    FakePlatform fp;
    AppState state;
    // Each row gives the state that follows a slow processing state and whether the flag survives.
    // Setting processing again does not count as leaving it, so the flag stays true.
    const std::pair<RecordingState, bool> cases[] = {
        {RecordingState::processing(), true},
        {RecordingState::idle(), false},
        {RecordingState::recording(), false},
        {RecordingState::error("x"), false},
    };
    for (const auto& [next, slowAfter] : cases) {
        SCOPED_TRACE(next.description());
        state.setRecordingState(RecordingState::processing());
        state.setSlowProcessing(true);
        state.setRecordingState(next);
        EXPECT_EQ(state.slowProcessing().get(), slowAfter);
    }
    // Not slow: nothing is written, so no extra change is announced.
    state.setRecordingState(RecordingState::processing());
    int announced = 0;
    auto connection = state.slowProcessing().changed.connect([&](bool) { ++announced; });
    state.setRecordingState(RecordingState::idle());
    EXPECT_EQ(announced, 0);
}

TEST(AppState, EveryStoreChangeIsAnnouncedAgain) {
    FakePlatform fp;
    AppState state;
    int announced = 0;
    auto connection = state.objectWillChange.connect([&] { ++announced; });

    state.settings()->setPreset(PipelinePreset::cheap);
    // Settings and the section change must announce exactly once. History, account and insights
    // only need at least one more announcement each, hence the snapshots of the counter between
    // the steps.
    EXPECT_EQ(announced, 1) << "settings";
    HistoryEntry entry;
    entry.id = platform::Uuid::random();
    entry.text = "привет";
    state.history()->add(entry);
    EXPECT_GE(announced, 2) << "history";
    const int afterHistory = announced;
    state.account()->setAccessToken("tok");
    EXPECT_GT(announced, afterHistory) << "account";
    const int afterAccount = announced;
    state.insights()->recompute();
    EXPECT_GT(announced, afterAccount) << "insights";
    const int afterInsights = announced;
    state.setMainSection(MainSection::settings);
    EXPECT_EQ(announced, afterInsights + 1);
}

TEST(AppState, AStoredTokenStartsExactlyOneAccountRefresh) {
    for (const bool withToken : {false, true}) {
        SCOPED_TRACE(withToken ? "token" : "no token");
        FakePlatform fp;
        test::WebHost host;
        // The token has to be stored before AppState is constructed, because the test makes no
        // later call that would ask for a refresh.
        if (withToken) fp.userDefaults().setString("tessik_access_token", "tok");
        AppState state;
        // With a token the wait ends as soon as the sign-in shows, after 10 s at most. Without one
        // the condition should stay false, so the full 300 ms pass and give an unwanted request
        // time to arrive.
        fp.queue().runUntil([&] { return state.account()->isSignedIn(); },
                            std::chrono::milliseconds(withToken ? 10000 : 300));
        EXPECT_EQ(host.meRequests(), withToken ? 1 : 0);
        EXPECT_EQ(state.account()->isSignedIn(), withToken);
    }
}

TEST(AppState, NudgeTimersOnVirtualTime) {
    FakePlatform fp;
    AppState state;

    // A second card 5 s after the first stays its full 9 s; the first timer clears nothing.
    state.showNudge(card("first"), 9);
    fp.queue().advance(5);
    state.showNudge(card("second"), 9);
    // Now at 5 + 8.9 = 13.9 s: the first card's deadline of 9 s has passed, and the second card's,
    // at 14 s, is 0.1 s away.
    fp.queue().advance(8.9);
    EXPECT_EQ(state.pendingNudge().get(), card("second"));
    fp.queue().advance(0.1);
    EXPECT_EQ(state.pendingNudge().get(), std::nullopt);

    // Dismissed at once; the cancelled timer later leaves a newer card alone.
    state.showNudge(card("third"), 9);
    state.dismissNudge();
    EXPECT_EQ(state.pendingNudge().get(), std::nullopt);
    fp.queue().advance(2);
    state.showNudge(card("fourth"), 30);
    // 2 + 10 = 12 s after the third card appeared, so its 9 s deadline lies behind, while the
    // fourth card still has 20 s left.
    fp.queue().advance(10);
    EXPECT_EQ(state.pendingNudge().get(), card("fourth"));

    // Zero seconds: shown until the timer first runs.
    state.showNudge(card("flash"), 0);
    EXPECT_EQ(state.pendingNudge().get(), card("flash"));
    fp.queue().runUntilIdle();
    EXPECT_EQ(state.pendingNudge().get(), std::nullopt);

    // Dismissing with nothing shown still announces.
    int announced = 0;
    auto connection = state.pendingNudge().changed.connect([&](const auto&) { ++announced; });
    state.dismissNudge();
    EXPECT_EQ(announced, 1);
}

TEST(AppState, PendingTimersDieWithTheState) {
    FakePlatform fp;
    {
        AppState state;
        // Drains whatever construction queued, so that the pending task found below can only come
        // from the nudge.
        fp.queue().runUntilIdle();
        state.showNudge(card("late"), 1);
        EXPECT_TRUE(fp.queue().hasPendingTasks());
    }
    EXPECT_FALSE(fp.queue().hasPendingTasks());  // the dismiss timer went with the state
    // Steps past the card's one-second deadline with the state already destroyed; a timer that had
    // outlived it would fire here.
    fp.queue().advance(2);
}

}  // namespace
}  // namespace drav
