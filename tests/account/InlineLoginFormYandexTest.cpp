/*
 * Takes the form through signing in with Yandex: a tap starts a browser session, its callback
 * brings a code, and the server exchanges that code for a token. Most tests use fake sessions,
 * which let them deliver a callback or fail the flow by hand; the last one puts in the real
 * browser session. The flow belongs to the account store and not to a form, so several forms can
 * watch the same flow and it goes on when they are gone. A callback is tied to its flow by the
 * random state in the authorisation request, so tests read that state first and send it back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "account/InlineLoginForm.h"
#include "account/YandexSignIn.h"
#include "account/YandexSignInDelegate.h"
#include "base/Url.h"
#include "platform/BrowserWebAuthSession.h"
#include "platform/fake/FakePlatform.h"
#include "tests/account/AccountTestServer.h"

namespace drav {
namespace {

namespace json = platform::json;
using platform::QueryItem;
using platform::WebAuthSessionError;
using test::AccountTestServer;

constexpr const char* exchangePath = "/api/oauth/yandex/exchange";

// The extra text comes after the whole user object and before the closing brace, so it must be
// empty or start with a comma, as in ,"is_new":true.
std::string exchangeReply(const std::string& extra = "") {
    return R"({"access_token":"ya-token","user":)" + std::string(AccountTestServer::userJson) +
           extra + "}";
}

class InlineLoginFormYandexTest : public testing::Test {
protected:
    // The analytics service is shared by the process and needs this test's store. The reset in the
    // destructor keeps the store from leaking into the next test.
    InlineLoginFormYandexTest() { AnalyticsService::shared().setAccount(store); }
    ~InlineLoginFormYandexTest() override { AnalyticsService::resetShared(); }

    // Taps the tile; returns the state the authorisation request carries.
    std::string startFlow() {
        form->startYandexSignIn();
        const auto flow = sessions().last();
        EXPECT_TRUE(flow && flow->started);
        // The state is the last item of the query, which is why back() finds it; a new item added
        // after it would break this helper. ASSERT cannot be used in a function that returns a
        // value, so a missing flow gives an empty string.
        return flow ? *platform::queryItems(flow->url).back().value : "";
    }

    std::string callback(const std::string& query) { return "dravik://oauth/yandex?" + query; }

    // The flow counts as landed however it ended: signed in, failed or cancelled. Each test must
    // check for itself which of these happened.
    void waitUntilLanded() {
        ASSERT_TRUE(platform.queue().runUntil([&] { return !form->yandexInFlight(); }));
    }

    platform::FakeWebAuthSessions& sessions() { return platform.webAuthSessions(); }

    platform::FakePlatform platform;
    AccountTestServer server;
    std::shared_ptr<AccountStore> store = std::make_shared<AccountStore>();
    std::shared_ptr<InlineLoginForm> form = InlineLoginForm::make(store);
};

TEST_F(InlineLoginFormYandexTest, TheAuthorisationRequestCarriesTheFourItemsAndAFreshState) {
    form->startYandexSignIn();
    EXPECT_TRUE(form->yandexInFlight());
    EXPECT_FALSE(form->yandexSignInEnabled());
    ASSERT_NE(form->yandexAuthDelegate(), nullptr);
    const auto flow = sessions().last();
    ASSERT_TRUE(flow);
    EXPECT_TRUE(flow->url.starts_with("https://oauth.yandex.ru/authorize?")) << flow->url;
    EXPECT_EQ(flow->callbackScheme, "dravik");
    const auto items = platform::queryItems(flow->url);
    // The four fixed items and the state make five, and their order is checked too.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], (QueryItem{"response_type", "code"}));
    EXPECT_EQ(items[1], (QueryItem{"client_id", "a7e3c1f09b2d4e6f8a1c3e5b7d9f0a2c"}));
    EXPECT_EQ(items[2], (QueryItem{"redirect_uri", "dravik://oauth/yandex"}));
    EXPECT_EQ(items[3], (QueryItem{"force_confirm", "yes"}));
    EXPECT_EQ(items[4].name, "state");
    const std::string state = *items[4].value;
    // The state is 32 lower-case hex digits, which is room for 16 bytes.
    ASSERT_EQ(state.size(), 32u);
    EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(server.waitForEvent("yandex_signin_tapped").contains("event_properties"));

    // One flow at a time, whichever form asks; the next flow has another state.
    auto other = InlineLoginForm::make(store);
    // This form has started nothing itself. It reports the flow because both forms share one
    // store.
    EXPECT_TRUE(other->yandexInFlight());
    EXPECT_FALSE(other->yandexSignInEnabled());
    // A tap while a flow is running is ignored: no second session opens and the first one goes on.
    other->startYandexSignIn();
    EXPECT_EQ(sessions().flows().size(), 1u);
    // Ending the first flow frees the tile, so the other form can start the second one.
    sessions().fail(
        std::make_exception_ptr(WebAuthSessionError(WebAuthSessionError::Code::canceledLogin)));
    waitUntilLanded();
    other->startYandexSignIn();
    ASSERT_EQ(sessions().flows().size(), 2u);
    EXPECT_NE(*platform::queryItems(sessions().last()->url).back().value, state);
}

TEST_F(InlineLoginFormYandexTest, TheCodeIsExchangedAndSignsIn) {
    server.setReply(exchangePath, {200, exchangeReply()});
    const std::string state = startFlow();
    // callBack() tells whether a waiting flow accepted the address, so a true result here means
    // the state matched.
    ASSERT_TRUE(sessions().callBack(callback("code=abc&state=" + state)));
    waitUntilLanded();

    const auto sent = server.received(exchangePath);
    ASSERT_EQ(sent.size(), 1u);
    const auto body = json::parse(sent[0].body);
    EXPECT_EQ(body["code"], "abc");
    EXPECT_EQ(body["redirect_uri"], "dravik://oauth/yandex");
    EXPECT_EQ(sent[0].authorization, std::nullopt);
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_EQ(store->accessToken().get(), "ya-token");
    EXPECT_EQ(form->errorText(), std::nullopt);
    // The delegate exists only while a flow runs; once it is gone, the session it held goes too.
    EXPECT_EQ(form->yandexAuthDelegate(), nullptr);
    EXPECT_TRUE(sessions().last()->destroyed) << "the session goes with the delegate";
    // "is_new" absent counts as false.
    EXPECT_EQ(server.waitForEvent("yandex_signin_success")["event_properties"],
              json::parse(R"({"is_new":false})"));
}

TEST_F(InlineLoginFormYandexTest, ACallbackCountsOnlyWithTheFlowsStateAndOnlyWhileItWaits) {
    server.setReply(exchangePath, {200, exchangeReply(R"(,"is_new":true)")});
    const std::string state = startFlow();
    // This state has the right length and alphabet but belongs to no flow. The next two calls
    // leave the state out, then use the right state with the wrong scheme.
    EXPECT_FALSE(sessions().callBack(callback("code=evil&state=0123456789abcdef0123456789abcdef")));
    EXPECT_FALSE(sessions().callBack(callback("code=evil")));
    EXPECT_FALSE(sessions().callBack("https://oauth/yandex?code=evil&state=" + state));
    // Gives a wrongly accepted callback the chance to take effect before the flow is checked.
    platform.queue().runUntilIdle();
    EXPECT_TRUE(form->yandexInFlight()) << "the flow waits on";

    // The state comes before the code here, to show that the order of the items does not matter.
    ASSERT_TRUE(sessions().callBack(callback("state=" + state + "&code=good")));
    waitUntilLanded();
    EXPECT_EQ(json::parse(server.received(exchangePath).at(0).body)["code"], "good");
    EXPECT_EQ(server.waitForEvent("yandex_signin_success")["event_properties"]["is_new"], true);
    EXPECT_FALSE(sessions().callBack(callback("code=again&state=" + state))) << "no flow waits";
}

TEST_F(InlineLoginFormYandexTest, ACallbackWithoutAUsableCodeFails) {
    // One byte over the limit, the shortest code that is too long.
    const std::string longCode(YandexSignInDelegate::maxCodeBytes + 1, 'a');
    const char* queries[] = {
        "other=1",
        "code",                          // an item without a value
        "code=",                         // mended: an empty code is no code
        "error=access_denied",           // mended: Yandex refused
        "error=access_denied&code=abc",  // mended
        "code=ab%0Acd",                  // mended: not printable ASCII
        "code=%D0%BA%D0%BE%D0%B4",       // mended
    };
    // Copied into strings so that the long code, which is built at run time, can join the
    // literals.
    std::vector<std::string> cases(std::begin(queries), std::end(queries));
    cases.push_back("code=" + longCode);  // mended: too long
    for (const auto& query : cases) {
        SCOPED_TRACE(query);
        // Every round starts a new flow with its own state. That works only because
        // waitUntilLanded() saw the previous flow end and free the tile.
        const std::string state = startFlow();
        // The state matches, so the callback is accepted and ends the flow as a failure. That
        // differs from a wrong state, which leaves the flow waiting.
        ASSERT_TRUE(sessions().callBack(callback(query + "&state=" + state)));
        waitUntilLanded();
        EXPECT_EQ(form->errorText(), "Yandex: Yandex не вернул code");
        EXPECT_EQ(form->yandexAuthDelegate(), nullptr);
    }
    // None of these cases may reach the server: the code is checked before the exchange is sent.
    EXPECT_TRUE(server.received(exchangePath).empty());
    EXPECT_EQ(server.waitForEvent("yandex_signin_failed")["event_properties"],
              json::parse(R"({"error":"Yandex не вернул code"})"));
    EXPECT_TRUE(platform.log().lines().empty()) << "sign-in failures are not logged";
}

TEST_F(InlineLoginFormYandexTest, ACancelledLoginShowsNothingAndFreesTheTile) {
    startFlow();
    sessions().fail(
        std::make_exception_ptr(WebAuthSessionError(WebAuthSessionError::Code::canceledLogin)));
    waitUntilLanded();
    EXPECT_EQ(form->errorText(), std::nullopt);
    EXPECT_TRUE(form->yandexSignInEnabled());
    EXPECT_FALSE(server.waitForEvent("yandex_signin_canceled").contains("event_properties"));
    // An absent event can only be shown by waiting for it in vain, so the wait is kept to 200 ms.
    // Null means that it never came.
    EXPECT_TRUE(
        server.waitForEvent("yandex_signin_failed", std::chrono::milliseconds(200)).is_null());
}

TEST_F(InlineLoginFormYandexTest, AnUnopenableBrowserIsAFailureWithItsText) {
    startFlow();
    sessions().fail(std::make_exception_ptr(
        WebAuthSessionError(WebAuthSessionError::Code::browserUnavailable)));
    waitUntilLanded();
    // The form puts "Yandex: " in front of the error, while the event below carries the bare text.
    EXPECT_EQ(form->errorText(), "Yandex: Не удалось открыть браузер");
    EXPECT_EQ(server.waitForEvent("yandex_signin_failed")["event_properties"]["error"],
              "Не удалось открыть браузер");
}

TEST_F(InlineLoginFormYandexTest, AFailedExchangeShowsTheServersText) {
    server.setReply(exchangePath, {500, "boom"});
    const std::string state = startFlow();
    ASSERT_TRUE(sessions().callBack(callback("code=abc&state=" + state)));
    waitUntilLanded();
    // A failed exchange has its own opening words, so it can be told apart from a failure in the
    // browser. The event again holds only the server's part.
    EXPECT_EQ(form->errorText(), "Не удалось войти через Яндекс: Сервер вернул 500: boom");
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_EQ(server.waitForEvent("yandex_signin_exchange_failed")["event_properties"],
              json::parse(R"({"error":"Сервер вернул 500: boom"})"));

    // A new tap clears the line.
    form->startYandexSignIn();
    // The new flow has had no answer yet, so it is the tap itself that clears the line.
    EXPECT_EQ(form->errorText(), std::nullopt);
}

// Mended: leaving the form (another section of the window) dropped the flow, and a sign-in the
// user then finished in the browser came to nothing.
TEST_F(InlineLoginFormYandexTest, AFlowOutlivesItsFormAndSignsIn) {
    server.setReply(exchangePath, {200, exchangeReply()});
    const std::string state = startFlow();
    const auto flow = sessions().last();
    form.reset();
    // The form held no more than a view of the flow. The session stays open, and the callback
    // below is still accepted.
    EXPECT_FALSE(flow->destroyed);
    ASSERT_TRUE(sessions().callBack(callback("code=abc&state=" + state)));
    // Waits on the store, because no form is left to report that the flow has landed.
    ASSERT_TRUE(platform.queue().runUntil([&] { return store->isSignedIn(); }));
    EXPECT_EQ(store->accessToken().get(), "ya-token");
    EXPECT_FALSE(store->yandexSignIn().inFlight());
    EXPECT_FALSE(server.waitForEvent("yandex_signin_success").is_null());
}

TEST_F(InlineLoginFormYandexTest, AFailureWithNoFormOnShowReachesTheNextFormOnce) {
    startFlow();
    form.reset();
    // Watches the store's flow rather than a form's, since the first use has no form at all.
    auto failWith = [&](WebAuthSessionError::Code code) {
        sessions().fail(std::make_exception_ptr(WebAuthSessionError(code)));
        ASSERT_TRUE(platform.queue().runUntil([&] { return !store->yandexSignIn().inFlight(); }));
    };
    failWith(WebAuthSessionError::Code::browserUnavailable);

    form = InlineLoginForm::make(store);
    // The failure was kept while no form was there to show it, and the next form takes it over
    // when it is made.
    EXPECT_EQ(form->errorText(), "Yandex: Не удалось открыть браузер");
    EXPECT_TRUE(form->yandexSignInEnabled());
    // The form above has already taken the message, so another one made from the same store starts
    // without an error.
    EXPECT_EQ(InlineLoginForm::make(store)->errorText(), std::nullopt) << "told once";

    // A form on show while the flow runs shows it in flight, then its end.
    form->startYandexSignIn();
    auto shown = InlineLoginForm::make(store);
    EXPECT_TRUE(shown->yandexInFlight());
    // The form that started the flow goes, but another is still on show. The failure goes straight
    // to that one.
    form.reset();
    failWith(WebAuthSessionError::Code::browserUnavailable);
    EXPECT_EQ(shown->errorText(), "Yandex: Не удалось открыть браузер");
    EXPECT_FALSE(shown->yandexInFlight());
}

// The browser session with the form: the page opens in the browser, the shell delivers the
// callback, and without one the flow ends as a cancelled login after 600 s.
TEST_F(InlineLoginFormYandexTest, InTheBrowserTheFlowEndsByCallbackOrAfterTenMinutes) {
    // Replaces the fake sessions before the first tap, so sessions() sees nothing of these flows.
    // The state has to be read from the address opened in the workspace.
    platform.platform().webAuthSessions =
        std::make_shared<platform::BrowserWebAuthSessionFactory>();
    server.setReply(exchangePath, {200, exchangeReply()});

    form->startYandexSignIn();
    ASSERT_EQ(platform.workspace().openedURLs().size(), 1u);
    const std::string state =
        *platform::queryItems(platform.workspace().openedURLs()[0]).back().value;
    // 599 s and then 1 s make exactly 600, which shows that the flow ends neither early nor late.
    platform.queue().advance(599);
    EXPECT_TRUE(form->yandexInFlight());
    platform.queue().advance(1);
    EXPECT_FALSE(form->yandexInFlight());
    // Running out of time is treated like a login the user cancelled: the event is sent, but the
    // form shows no error.
    EXPECT_EQ(form->errorText(), std::nullopt);
    EXPECT_FALSE(server.waitForEvent("yandex_signin_canceled").is_null());
    // The state is the right one, but its flow is over, so the callback is refused.
    EXPECT_FALSE(
        platform::BrowserWebAuthSession::deliverCallback(callback("code=late&state=" + state)));

    form->startYandexSignIn();
    // The second tap opened a second page, hence index 1. Its state is a new one, and the callback
    // must carry that state and not the expired one.
    const std::string next =
        *platform::queryItems(platform.workspace().openedURLs()[1]).back().value;
    EXPECT_TRUE(
        platform::BrowserWebAuthSession::deliverCallback(callback("code=abc&state=" + next)));
    waitUntilLanded();
    EXPECT_TRUE(store->isSignedIn());
}

}  // namespace
}  // namespace drav
