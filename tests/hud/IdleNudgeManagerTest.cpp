/*
 * Drives the idle-nudge manager on a fake platform whose task queue the tests advance by hand, so
 * waits of minutes or a whole day take no real time. The fixture starts a manager on a shared
 * AppState; a test then sets the state or the stored dates, advances to a check, and reads the
 * outcome from the pending nudge, the played sounds, the log and the stored date. Checks lie 300 s
 * apart, which is why most steps are 300. The rule that decides whether a card is due is also
 * tested alone, as a function of two optional dates and the present.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/Json.h"
#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "hud/IdleNudgeManager.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/Eventually.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnvironment.h"

namespace drav {
namespace {

using namespace std::chrono_literals;
using platform::Log;
using RecordingState = AppState::RecordingState;
using Date = IdleNudgeManager::Date;

class IdleNudgeTest : public testing::Test {
protected:
    // The members are already built when this body runs. With the Fn key on, cards name the hotkey
    // "FN".
    IdleNudgeTest() {
        app->settings()->setUseFnHotkey(true);
        manager->start();
    }

    Date now() { return fp.clock().now(); }
    bool shown() const { return app->pendingNudge().get().has_value(); }
    // Counts from the start of the test and is not reset in between, so a second card is expected
    // to bring it to 2.
    std::size_t sounds() { return fp.sounds().played().size(); }

    // Member order matters from here on: the server must exist before its origin goes into the
    // environment variable, the fake platform comes before the objects that run on it, and the
    // manager needs the state. Destruction runs in reverse, so the manager goes first and the
    // server last.
    test::LoopbackServer web{[](httplib::Server& s) {
        s.Post("/api/analytics/event",
               [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    }};
    test::ScopedEnvironment webHost{"DRAV_WEB_HOST", web.origin()};
    platform::FakePlatform fp;
    std::shared_ptr<AppState> app = std::make_shared<AppState>();
    std::unique_ptr<IdleNudgeManager> manager = std::make_unique<IdleNudgeManager>(app);
};

TEST_F(IdleNudgeTest, FirstCheckComesAfterThreeHundredSecondsAndShowsTheCardForNine) {
    fp.queue().runUntilIdle();
    // Stops a tenth of a second short of the check; the next step of 0.1 completes the 300.
    fp.queue().advance(299.9);
    EXPECT_FALSE(shown());
    fp.queue().advance(0.1);
    ASSERT_TRUE(shown());
    EXPECT_EQ(*app->pendingNudge().get(),
              (NudgeContent{"sparkles", "Dravik ждёт",
                            "Нажми FN и продиктуй. Без слов-паразитов, грамматически верно и "
                            "структурировано.",
                            "FN"}));
    // No time has passed since the card appeared, so the stored date must equal the present
    // exactly.
    EXPECT_EQ(app->settings()->lastIdleNudgeAt().get(), now());
    EXPECT_TRUE(fp.userDefaults().object("last_idle_nudge_at").has_value());
    ASSERT_EQ(sounds(), 1u);
    EXPECT_EQ(fp.sounds().played()[0].name, "Glass");
    EXPECT_FLOAT_EQ(fp.sounds().played()[0].volume, 0.55f);
    EXPECT_TRUE(fp.log().contains(Log::Level::info, "IdleNudge: shown for hotkey=FN"));

    // The event travels over a real loopback connection, which advancing the fake queue does not
    // hurry, so the test has to wait for it to arrive.
    ASSERT_TRUE(test::eventually([&] { return web.requests().size() == 1; }));
    const auto event = platform::json::Value::parse(web.requests()[0].body);
    EXPECT_EQ(event.at("event"), "idle_nudge_shown");
    EXPECT_EQ(event.at("event_properties"), (platform::json::Value{{"hotkey", "FN"}}));

    fp.queue().advance(8.9);
    EXPECT_TRUE(shown());
    fp.queue().advance(0.1);
    EXPECT_FALSE(shown());
}

TEST_F(IdleNudgeTest, WithoutAStoredShortcutTheGeneralPhraseStandsInBodyAndKeycap) {
    // The fixture turned Fn on before the manager started. Changing it afterwards still alters the
    // card, so the hotkey must be read when the card is made, not at start.
    app->settings()->setUseFnHotkey(false);
    fp.queue().advance(300);
    ASSERT_TRUE(shown());
    const auto& card = *app->pendingNudge().get();
    EXPECT_EQ(card.hotkey, "горячую клавишу записи");
    EXPECT_EQ(card.body,
              "Нажми горячую клавишу записи и продиктуй. Без слов-паразитов, грамматически верно "
              "и структурировано.");
    EXPECT_TRUE(
        fp.log().contains(Log::Level::info, "IdleNudge: shown for hotkey=горячую клавишу записи"));
}

TEST_F(IdleNudgeTest, NoCardWhileAnotherTipIsPendingOrTheProgramIsBusy) {
    const NudgeContent gestureTip{"hand.tap", "Слишком короткое нажатие", "…", "FN"};
    const struct {
        const char* what;
        RecordingState state;
        bool tipPending;
    } cases[] = {
        {"a gesture tip", RecordingState::idle(), true},
        {"recording", RecordingState::recording(), false},
        {"processing", RecordingState::processing(), false},
        {"an error", RecordingState::error("Нет сети"), false},
    };
    // The cases share one manager, and each advances by one full period, so each ends on a check.
    // A blocked check must leave the date unset: if it stored one, the once-a-day rule would hide
    // the card in the later cases and in the final step, whatever the state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the tip of the first case, which would otherwise block the later ones by itself.
        app->dismissNudge();
        app->setRecordingState(c.state);
        // Set without a duration, so the tip is still there 300 s later; one shown for 9 s would
        // be gone before the check.
        if (c.tipPending) app->setPendingNudge(gestureTip);
        fp.queue().advance(300);
        EXPECT_EQ(sounds(), 0u);
        EXPECT_EQ(app->settings()->lastIdleNudgeAt().get(), std::nullopt);
        if (c.tipPending)
            EXPECT_EQ(app->pendingNudge().get(), gestureTip);
        else
            EXPECT_FALSE(shown());
    }
    // Idle again, with nothing pending: the next check shows it.
    app->setRecordingState(RecordingState::idle());
    app->dismissNudge();
    fp.queue().advance(300);
    EXPECT_TRUE(shown());
}

TEST_F(IdleNudgeTest, ADictationHalfAnHourAgoIsQuietEnough) {
    const struct {
        double secondsBeforeCheck;
        bool shows;
    } cases[] = {{1799, false}, {1800, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsBeforeCheck);
        app->dismissNudge();
        app->settings()->setLastIdleNudgeAt(std::nullopt);
        // The request is dated relative to the coming check, not to the present. For 1799 it lies
        // at now + 300 - 1799, that is 1499 s ago, and has aged to 1799 s when the check runs; for
        // 1800 it starts at 1500 s ago.
        app->settings()->setLastRequestAt(now() + 300s -
                                          std::chrono::duration_cast<Date::duration>(
                                              std::chrono::duration<double>(c.secondsBeforeCheck)));
        fp.queue().advance(300);
        EXPECT_EQ(shown(), c.shows);
    }
}

TEST_F(IdleNudgeTest, OnceADayEvenAcrossANewManager) {
    fp.queue().advance(300);
    ASSERT_TRUE(shown());
    const Date shownAt = now();
    fp.queue().advance(9);

    // A restart: new state from the same stored settings, a new manager.
    manager.reset();
    // The fake platform lives on through the restart and with it the stored date. The old manager
    // is destroyed first, so only the new one's checks can show a card.
    app = std::make_shared<AppState>();
    app->settings()->setUseFnHotkey(true);
    manager = std::make_unique<IdleNudgeManager>(app);
    manager->start();
    ASSERT_EQ(app->settings()->lastIdleNudgeAt().get(), shownAt);

    // Checks come 9 + 300k seconds after the card: the first beyond a day is at 86409.
    fp.queue().advance(86400 - 9);
    EXPECT_FALSE(shown());
    EXPECT_EQ(sounds(), 1u);
    // The check at k = 287 came 86109 s after the card, still inside the day. This step lands
    // exactly on k = 288, at 86409 s.
    fp.queue().advance(9);
    EXPECT_TRUE(shown());
    EXPECT_EQ(sounds(), 2u);
}

TEST_F(IdleNudgeTest, StartingARecordingRemovesAPendingCardAtOnce) {
    fp.queue().advance(300);
    ASSERT_TRUE(shown());
    app->setRecordingState(RecordingState::recording());
    // Delivers the state change without advancing time, so the card cannot have gone because its
    // nine seconds ran out.
    fp.queue().runUntilIdle();
    EXPECT_FALSE(shown());

    // Any tip goes, the gesture tips too; other states leave a tip alone.
    app->setRecordingState(RecordingState::idle());
    app->showNudge({"hand.tap.fill", "Кнопку можно не держать", "…", "FN"}, 9);
    app->setRecordingState(RecordingState::processing());
    fp.queue().runUntilIdle();
    EXPECT_TRUE(shown());
    app->setRecordingState(RecordingState::recording());
    fp.queue().runUntilIdle();
    EXPECT_FALSE(shown());
}

TEST_F(IdleNudgeTest, AGoneManagerLeavesNoTimerBehind) {
    EXPECT_TRUE(fp.queue().hasPendingTasks());
    // The fixture still holds the state, so a subscription left behind would be reached by the
    // change to recording below.
    manager.reset();
    fp.queue().runUntilIdle();
    EXPECT_FALSE(fp.queue().hasPendingTasks());
    app->setRecordingState(RecordingState::recording());
    fp.queue().runUntilIdle();  // the subscription went with it
}

// The two limits differ at the edge: a card must be more than 86400 s old, while a dictation of
// exactly 1800 s is old enough. A date up to a day ahead still counts as recent and blocks the
// nudge; beyond that, as at -86401, it is treated as missing.
TEST(IdleNudgeRule, QuietPeriodsAndDatesFromTheFuture) {
    const Date now = Date(std::chrono::seconds(1768478400));
    // Negative seconds give a date in the future. The argument is a double so that half seconds
    // such as 86400.5 can be tested.
    auto ago = [&](double seconds) {
        return std::optional<Date>(now - std::chrono::duration_cast<Date::duration>(
                                             std::chrono::duration<double>(seconds)));
    };
    const struct {
        const char* what;
        std::optional<Date> lastNudge;
        std::optional<Date> lastRequest;
        bool due;
    } cases[] = {
        {"never shown, never dictated", std::nullopt, std::nullopt, true},
        {"card exactly a day ago", ago(86400), std::nullopt, false},
        {"card just over a day ago", ago(86400.5), std::nullopt, true},
        {"dictated 1799 s ago", std::nullopt, ago(1799), false},
        {"dictated 1800 s ago", std::nullopt, ago(1800), true},
        {"card an hour ahead", ago(-3600), std::nullopt, false},
        {"card a day ahead", ago(-86400), std::nullopt, false},
        {"card over a day ahead counts as absent", ago(-86401), std::nullopt, true},
        {"dictation over a day ahead counts as absent", std::nullopt, ago(-90000), true},
        {"dictation an hour ahead", std::nullopt, ago(-3600), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(idleNudgeIsDue(c.lastNudge, c.lastRequest, now), c.due);
    }
}

TEST_F(IdleNudgeTest, ACardStoredOverADayInTheFutureNoLongerSilencesTheNudgeForGood) {
    // A year ahead is far past the one-day tolerance, so the very first check ignores the date and
    // shows the card.
    app->settings()->setLastIdleNudgeAt(now() + std::chrono::hours(24 * 365));
    fp.queue().advance(300);
    EXPECT_TRUE(shown());
}

}  // namespace
}  // namespace drav
