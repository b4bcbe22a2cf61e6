/*
 * Runs a browser sign-in session against the fake platform, so no real browser opens. The fixture
 * starts a session, a test hands callback URLs to the static deliverCallback, and the result lands
 * in `outcome` once the fake queue has run. Its return value tells whether a waiting session took
 * the URL. Time also moves through the fake queue, so the ten-minute limit costs no real waiting.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/Url.h"
#include "platform/BrowserWebAuthSession.h"
#include "platform/fake/FakePlatform.h"

namespace drav::platform {
namespace {

constexpr const char* page = "https://oauth.example/authorize?state=s1";

class BrowserWebAuthSessionTest : public testing::Test {
protected:
    // Starts the session; it accepts callbacks whose state is "s1".
    void start(BrowserWebAuthSession& session) {
        // The arguments are the page to open, the callback scheme, the test for whether a URL
        // belongs to this flow, and the completion.
        session.start(
            page, "dravik",
            [](const std::string& url) {
                for (const auto& item : queryItems(url))
                    if (item.name == "state") return item.value == "s1";
                // A callback without a state item is refused here, so `code=x` alone cannot end
                // the flow.
                return false;
            },
            [this](Result<std::string> result) { outcome.emplace(std::move(result)); });
    }

    // Checks that a result exists and is an error before reading it, so it is simply false while
    // the flow still waits.
    bool endedWithCanceledLogin() const {
        return outcome && !outcome->ok() && isCanceledLogin(outcome->error());
    }

    // The code in a callback URL is a credential, so log lines about dropped or ignored callbacks
    // must not quote it.
    void expectNoURLInTheLog() {
        for (const auto& line : fake.log().texts())
            EXPECT_EQ(line.find("code="), std::string::npos) << line;
    }

    // A fixture member, so it outlives the sessions that the test bodies create as locals.
    FakePlatform fake;
    std::optional<Result<std::string>> outcome;
};

TEST_F(BrowserWebAuthSessionTest, OpensThePageAndEndsWithTheCallbackOnALaterTurn) {
    BrowserWebAuthSession session;
    start(session);
    EXPECT_EQ(fake.workspace().openedURLs(), std::vector<std::string>{page});

    // The scheme is in capitals although the session was started with "dravik": matching must
    // ignore case, while the result keeps the URL exactly as delivered.
    const std::string url = "DRAVIK://oauth/yandex?code=abc&state=s1";
    EXPECT_TRUE(BrowserWebAuthSession::deliverCallback(url));
    EXPECT_FALSE(outcome) << "the completion waits for a later turn";
    fake.queue().runUntilIdle();
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(outcome->value(), url);

    // Once ended, a second callback finds nobody waiting.
    EXPECT_FALSE(BrowserWebAuthSession::deliverCallback(url));
    EXPECT_TRUE(fake.log().contains(Log::Level::info,
                                    "WebAuthSession: a sign-in callback arrived while no sign-in "
                                    "waits; dropped"));
    expectNoURLInTheLog();
}

TEST_F(BrowserWebAuthSessionTest, CallbacksOfAnotherFlowOrSchemeAreIgnoredAndTheFlowWaitsOn) {
    BrowserWebAuthSession session;
    start(session);
    // Four different mismatches: a foreign state, no state, a foreign scheme and no URL at all.
    // None may use up the flow, which the accepted callback at the end confirms.
    EXPECT_FALSE(BrowserWebAuthSession::deliverCallback("dravik://oauth/yandex?code=x&state=s2"));
    EXPECT_FALSE(BrowserWebAuthSession::deliverCallback("dravik://oauth/yandex?code=x"));
    EXPECT_FALSE(BrowserWebAuthSession::deliverCallback("other://oauth/yandex?code=x&state=s1"));
    EXPECT_FALSE(BrowserWebAuthSession::deliverCallback("not a url"));
    fake.queue().runUntilIdle();
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(fake.log().contains(
        Log::Level::info,
        "WebAuthSession: a sign-in callback that no waiting sign-in expects was ignored"));
    expectNoURLInTheLog();

    EXPECT_TRUE(BrowserWebAuthSession::deliverCallback("dravik://oauth/yandex?code=y&state=s1"));
    fake.queue().runUntilIdle();
    ASSERT_TRUE(outcome && outcome->ok());
}

TEST_F(BrowserWebAuthSessionTest, WithoutACallbackTheFlowEndsAsACancelledLoginAfterTenMinutes) {
    BrowserWebAuthSession session;
    start(session);
    // 599.9 and 0.1 seconds add up to the ten minutes: the flow must still wait just before the
    // limit and end on reaching it.
    fake.queue().advance(599.9);
    EXPECT_FALSE(outcome);
    fake.queue().advance(0.1);
    EXPECT_TRUE(endedWithCanceledLogin());
    // The timeout also ends the waiting, so a late callback with the right state finds nobody.
    EXPECT_FALSE(BrowserWebAuthSession::deliverCallback("dravik://oauth/yandex?code=y&state=s1"));
}

TEST_F(BrowserWebAuthSessionTest, ABrowserThatCannotBeOpenedFailsAtOnce) {
    // Must be set before start(), which is what opens the page.
    fake.workspace().setOpens(false);
    BrowserWebAuthSession session;
    start(session);
    fake.queue().runUntilIdle();
    ASSERT_TRUE(outcome && !outcome->ok());
    // A browser failure must stay distinct from a cancelled login.
    EXPECT_FALSE(isCanceledLogin(outcome->error()));
    EXPECT_EQ(describe(outcome->error()), "Не удалось открыть браузер");
    EXPECT_TRUE(fake.log().contains(Log::Level::error,
                                    "WebAuthSession: the sign-in page could not be opened"));
}

TEST_F(BrowserWebAuthSessionTest, ACancelledOrDroppedSessionEndsSilently) {
    {
        BrowserWebAuthSession dropped;
        start(dropped);
        // The callback is accepted, but the queue has not run yet, so the completion is still
        // pending when the session is destroyed.
        EXPECT_TRUE(
            BrowserWebAuthSession::deliverCallback("dravik://oauth/yandex?code=y&state=s1"));
        // Gone before its completion's turn.
    }
    BrowserWebAuthSession cancelled;
    start(cancelled);
    cancelled.cancel();
    EXPECT_FALSE(BrowserWebAuthSession::deliverCallback("dravik://oauth/yandex?code=y&state=s1"));
    // 700 seconds pass the ten-minute limit, so this would expose both a leftover completion of
    // the dropped session and a leftover timeout of the cancelled one.
    fake.queue().advance(700);
    EXPECT_FALSE(outcome);

    // A session runs one flow.
    cancelled.start(
        "https://elsewhere.example", "dravik", [](const std::string&) { return true; },
        [this](Result<std::string> result) { outcome.emplace(std::move(result)); });
    // Two pages come from the two earlier starts; a third would mean that the cancelled session
    // had started again.
    EXPECT_EQ(fake.workspace().openedURLs().size(), 2u);
}

}  // namespace
}  // namespace drav::platform
