/*
 * Takes the sign-in form through its phone steps: a number is typed, a code is requested, the bot
 * is activated where needed, and the code is verified. Each test gives the test server a canned
 * reply per path, calls the form, then runs the fake platform's queue until the form settles
 * before it reads anything. The outcome is checked from several sides: the form's phase and texts,
 * the requests the server received, the log and the analytics events. Activation checks are timed
 * by the same queue, so tests move time by hand with advance().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "account/InlineLoginForm.h"
#include "platform/fake/FakePlatform.h"
#include "tests/account/AccountTestServer.h"

namespace drav {
namespace {

namespace json = platform::json;
using platform::Log;
using test::AccountTestServer;
using Phase = InlineLoginForm::Phase;

constexpr const char* requestCodePath = "/api/auth/request-code";
constexpr const char* checkPath = "/api/auth/check-activation";
constexpr const char* verifyPath = "/api/auth/verify";

// The extra text is spliced in just before the closing brace, so it must be empty or start with a
// comma. With an empty string the reply has no "status" at all, which the form treats like any
// status other than "code_sent": the bot step comes next.
std::string requestCodeReply(const std::string& extra) {
    return R"({"ok":true,"phone":"+79991234567","bot_username":"drav_test_bot",)"
           R"("bot_link":"https://t.me/drav_test_bot?start=x")" +
           extra + "}";
}

// The two flags are set independently so that half-ready answers can be sent; activation(true,
// false) gives {"activated":true,"code_ready":false}.
std::string activation(bool activated, bool codeReady) {
    return std::string(R"({"activated":)") + (activated ? "true" : "false") + R"(,"code_ready":)" +
           (codeReady ? "true" : "false") + "}";
}

class InlineLoginFormPhoneTest : public testing::Test {
protected:
    // Members are built before this body runs, so the store already exists here. The analytics
    // service is shared by the whole process, so the destructor resets it; otherwise the next test
    // would start with this test's account. The destructor body runs before the members go, while
    // the platform and the server are still alive.
    InlineLoginFormPhoneTest() { AnalyticsService::shared().setAccount(store); }
    ~InlineLoginFormPhoneTest() override { AnalyticsService::resetShared(); }

    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper. The
    // calling test carries on with its own checks.
    void waitUntil(const std::function<bool()>& done) {
        ASSERT_TRUE(platform.queue().runUntil(done));
    }

    // Types the number and requests a code; returns once the reply is applied.
    void requestCodeFor(const std::string& typed, const std::string& reply) {
        // The reply has to be in place before requestCode(), because the request may reach the
        // server at once.
        server.setReply(requestCodePath, {200, reply});
        form->onPhoneChange(typed);
        form->requestCode();
        // Loading must start inside the call itself. If it began later, the wait below would end
        // immediately and the tests would read the state from before the reply.
        EXPECT_TRUE(form->loading());
        waitUntil([&] { return !form->loading(); });
    }

    // Lets the next 2 s wait pass and waits until that check's answer has been handled: a new
    // wait is scheduled, or the form moved on.
    void nextCheck() {
        // Counting from the requests already received lets a test call this repeatedly: with two
        // checks behind it, the helper waits for the third.
        const auto before = server.received(checkPath).size();
        // The 2 s are split into 1.99 and 0.01 so that a check sent too early is caught, as well
        // as one that never comes.
        platform.queue().advance(1.99);
        EXPECT_EQ(server.received(checkPath).size(), before) << "checked before 2 s";
        platform.queue().advance(0.01);
        ASSERT_TRUE(server.waitForRequests(checkPath, before + 1));
        waitUntil([&] {
            return platform.queue().hasPendingTasks() || form->phase() != Phase::needBotActivation;
        });
    }

    // Members are destroyed in reverse order, so the fixture lets go of the form first, then the
    // store, the server and last the platform. Keep this order: the form and the store work
    // against the other two.
    platform::FakePlatform platform;
    AccountTestServer server;
    std::shared_ptr<AccountStore> store = std::make_shared<AccountStore>();
    std::shared_ptr<InlineLoginForm> form = InlineLoginForm::make(store);
};

TEST_F(InlineLoginFormPhoneTest, CodeSentGoesStraightToTheCodeStepWithoutActivationChecks) {
    // The number is typed with the domestic leading 8 and brackets, yet the body checked below
    // must carry +79991234567.
    requestCodeFor("8 (999) 123-45-67", requestCodeReply(R"(,"status":"code_sent")"));

    EXPECT_EQ(form->phase(), Phase::enterCode);
    EXPECT_EQ(form->botUsername(), "drav_test_bot");
    EXPECT_EQ(form->botLink(), "https://t.me/drav_test_bot?start=x");
    EXPECT_EQ(form->errorText(), std::nullopt);
    const auto sent = server.received(requestCodePath);
    ASSERT_EQ(sent.size(), 1u);
    const auto body = json::parse(sent[0].body);
    EXPECT_EQ(body["phone"], "+79991234567");
    EXPECT_EQ(body["app"], "drav");
    // Mended: the log never holds the whole number.
    EXPECT_TRUE(
        platform.log().contains(Log::Level::info, "inline.requestCode tapped phone=+*********67"));

    EXPECT_EQ(server.waitForEvent("login_code_requested")["event_properties"],
              json::parse(R"({"phone_country":"RU"})"));
    EXPECT_EQ(server.waitForEvent("login_code_delivered")["event_properties"],
              json::parse(R"({"channel":"telegram"})"));

    // Ten seconds would leave room for five checks at 2 s each, so an empty list shows that no
    // poll was started.
    EXPECT_FALSE(form->isPolling());
    platform.queue().advance(10);
    EXPECT_TRUE(server.received(checkPath).empty());
}

TEST_F(InlineLoginFormPhoneTest, AnyOtherStatusAsksForTheBotAndADevCodeFillsTheCodeField) {
    // The field is filled beforehand to show that a dev code replaces what is there and does not
    // merely fill an empty field.
    form->setCode("old");
    requestCodeFor("+1 415 555 1234",
                   requestCodeReply(R"(,"status":"bot_inactive","dev_code":"4321")"));

    EXPECT_EQ(form->phase(), Phase::needBotActivation);
    EXPECT_EQ(form->code(), "4321");
    EXPECT_EQ(json::parse(server.received(requestCodePath)[0].body)["phone"], "+14155551234");
    EXPECT_EQ(server.waitForEvent("login_code_requested")["event_properties"]["phone_country"],
              "US");
    // An event without properties leaves the key out altogether; an empty object would fail here.
    EXPECT_FALSE(server.waitForEvent("login_bot_activation_required").contains("event_properties"));
}

TEST_F(InlineLoginFormPhoneTest, ActivationChecksEveryTwoSecondsSilentlyUntilBothFlagsHold) {
    requestCodeFor("89991234567", requestCodeReply(""));
    ASSERT_EQ(form->phase(), Phase::needBotActivation);
    form->startActivationPolling();  // the bot block came on screen

    // Each of these answers must leave the poll running: one flag without the other, a server
    // error whose body is not JSON, and neither flag.
    const std::pair<int, std::string> replies[] = {
        {200, activation(true, false)},
        {200, activation(false, true)},
        {500, "<html>busy</html>"},
        {200, activation(false, false)},
    };
    for (const auto& [status, body] : replies) {
        SCOPED_TRACE(body);
        server.setReply(checkPath, {status, body});
        nextCheck();
        EXPECT_EQ(form->phase(), Phase::needBotActivation);
        EXPECT_TRUE(form->isPolling());
    }
    server.setReply(checkPath, {200, activation(true, true)});
    nextCheck();

    EXPECT_EQ(form->phase(), Phase::enterCode);
    EXPECT_FALSE(form->isPolling());
    // The phone goes out in its normalised form although it was typed with a leading 8, and no
    // authorization is sent because nobody is signed in yet.
    for (const auto& check : server.received(checkPath)) {
        EXPECT_EQ(check.phoneParameter, "+79991234567");
        EXPECT_EQ(check.authorization, std::nullopt);
    }
    // Four answers from the table plus the final one make five checks; the count must still be
    // five after ten more seconds.
    EXPECT_EQ(server.received(checkPath).size(), 5u);
    EXPECT_TRUE(
        platform.log().contains(Log::Level::info, "inline.poll: activation detected → enterCode"));
    // The 500 answer in the middle of the poll must leave no trace for the user or in the error
    // log, and the checks never count as loading.
    EXPECT_FALSE(platform.log().containsPrefix(Log::Level::error, ""));
    EXPECT_EQ(form->errorText(), std::nullopt);
    EXPECT_FALSE(form->loading());
    platform.queue().advance(10);
    EXPECT_EQ(server.received(checkPath).size(), 5u);
}

TEST_F(InlineLoginFormPhoneTest, ChangingTheNumberOrHidingTheBlockStopsTheChecks) {
    requestCodeFor("89991234567", requestCodeReply(""));
    form->setCode("12");
    server.setReply(checkPath, {200, activation(false, false)});

    form->startActivationPolling();
    nextCheck();
    form->changeNumber();
    EXPECT_EQ(form->phase(), Phase::enterPhone);
    // Going back keeps the number, shown through the mask, and the code typed so far.
    EXPECT_EQ(form->phone(), "+7 (999) 123-45-67");
    EXPECT_EQ(form->code(), "12");
    platform.queue().advance(10);
    EXPECT_EQ(server.received(checkPath).size(), 1u);

    // Shown again: a fresh poll, its first check 2 s later; hidden: no more checks.
    form->startActivationPolling();
    // The phase is enterPhone by now, so the last wait in nextCheck() is satisfied at once. It
    // returns when the server has the request, and the counts below rest on requests alone.
    nextCheck();
    EXPECT_EQ(server.received(checkPath).size(), 2u);
    form->cancelPolling();
    platform.queue().advance(10);
    EXPECT_EQ(server.received(checkPath).size(), 2u);
}

TEST_F(InlineLoginFormPhoneTest, ACheckAnsweredAfterCancelPollingChangesNothing) {
    requestCodeFor("89991234567", requestCodeReply(""));
    // Both flags are true, so this answer would move the form to enterCode if it were still acted
    // on.
    server.setReply(checkPath, {200, activation(true, true)});
    form->startActivationPolling();
    platform.queue().advance(2);
    // The answer waits on the main queue when the block leaves the screen.
    ASSERT_TRUE(test::eventually([&] { return platform.queue().hasPendingTasks(); }));
    form->cancelPolling();
    // Running the queue now handles the answer that was waiting. The form has to notice that its
    // poll was cancelled and drop it.
    platform.queue().runUntilIdle();
    EXPECT_EQ(server.received(checkPath).size(), 1u);
    EXPECT_EQ(form->phase(), Phase::needBotActivation);
    EXPECT_FALSE(
        platform.log().contains(Log::Level::info, "inline.poll: activation detected → enterCode"));
}

TEST_F(InlineLoginFormPhoneTest, AReplyForANumberTheFieldNoLongerHoldsOnlyEndsLoading) {
    // The reply has everything that could change the form: a status that leads to the code step, a
    // dev code and a bot link. The checks below look for each of them.
    server.setReply(requestCodePath,
                    {200, requestCodeReply(R"(,"status":"code_sent","dev_code":"9")")});
    form->onPhoneChange("89991234567");
    form->requestCode();
    // The number changes after the request has gone out but before the queue has run, so the reply
    // still belongs to the old number.
    form->onPhoneChange("+1 415 555 1234");
    waitUntil([&] { return !form->loading(); });

    EXPECT_EQ(form->phase(), Phase::enterPhone);
    EXPECT_EQ(form->code(), "");
    EXPECT_EQ(form->botLink(), std::nullopt);
    EXPECT_EQ(form->phone(), "+14155551234");
    // The delivery is still reported: the server did send a code, even though the form no longer
    // wants it.
    EXPECT_FALSE(server.waitForEvent("login_code_delivered").is_null());
}

TEST_F(InlineLoginFormPhoneTest, ARequestCodeFailureShowsTheServersTextAndKeepsThePhase) {
    server.setReply(requestCodePath, {500, "boom"});
    form->onPhoneChange("89991234567");
    form->requestCode();
    waitUntil([&] { return !form->loading(); });

    EXPECT_EQ(form->phase(), Phase::enterPhone);
    // The error line joins the status and the raw body, and the same text goes to the log and to
    // the event.
    EXPECT_EQ(form->errorText(), "Сервер вернул 500: boom");
    EXPECT_TRUE(platform.log().contains(Log::Level::error,
                                        "inline.requestCode failed: Сервер вернул 500: boom"));
    EXPECT_EQ(server.waitForEvent("login_code_failed")["event_properties"],
              json::parse(R"({"error":"Сервер вернул 500: boom"})"));

    // The next request clears the line first.
    server.setReply(requestCodePath, {200, requestCodeReply(R"(,"status":"code_sent")")});
    form->requestCode();
    // Read before the queue runs again, so it is the tap that clears the error and not the
    // successful reply.
    EXPECT_EQ(form->errorText(), std::nullopt);
    waitUntil([&] { return !form->loading(); });
    EXPECT_EQ(form->phase(), Phase::enterCode);
}

TEST_F(InlineLoginFormPhoneTest, APastedCodeIsSentWithoutItsLineBreakAndSignsIn) {
    requestCodeFor("89991234567", requestCodeReply(R"(,"status":"code_sent")"));
    server.setReply(verifyPath, {200, R"({"access_token":"fresh","user":)" +
                                          std::string(AccountTestServer::userJson) + "}"});
    // Spaces and line breaks around a pasted code are dropped from what is sent: " 1234\r\n" goes
    // out as "1234".
    form->setCode(" 1234\r\n");
    ASSERT_TRUE(form->verifyEnabled());
    form->verify();
    EXPECT_TRUE(form->loading());
    // While the request is in flight the button is disabled, so a second tap cannot send the code
    // twice.
    EXPECT_FALSE(form->verifyEnabled());
    waitUntil([&] { return !form->loading(); });

    const auto sent = server.received(verifyPath);
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared as raw text, so the order of the keys and the absence of spaces count
    // too.
    EXPECT_EQ(sent[0].body, R"({"phone":"+79991234567","code":"1234"})");
    EXPECT_EQ(sent[0].authorization, std::nullopt);
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_EQ(store->accessToken().get(), "fresh");
    // The token is also written to the user defaults under this key, besides being held by the
    // store.
    EXPECT_EQ(platform.userDefaults().stringValue("tessik_access_token").optional(), "fresh");
    EXPECT_TRUE(platform.log().contains(Log::Level::info, "inline.verify tapped"));
    EXPECT_EQ(server.waitForEvent("login_success")["event_properties"],
              json::parse(R"({"phone_country":"RU","balance_tokens":12.5})"));
}

TEST_F(InlineLoginFormPhoneTest, AWrongCodeKeepsTheStepAndTheCode) {
    requestCodeFor("89991234567", requestCodeReply(R"(,"status":"code_sent")"));
    server.setReply(verifyPath, {400, "wrong code"});
    form->setCode("0000");
    form->verify();
    waitUntil([&] { return !form->loading(); });

    // The step and the typed code stay as they were, so the user can correct the code without
    // asking for a new one.
    EXPECT_EQ(form->phase(), Phase::enterCode);
    EXPECT_EQ(form->code(), "0000");
    EXPECT_EQ(form->errorText(), "Сервер вернул 400: wrong code");
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_TRUE(platform.log().contains(Log::Level::error,
                                        "inline.verify failed: Сервер вернул 400: wrong code"));
    EXPECT_EQ(server.waitForEvent("login_failed")["event_properties"],
              json::parse(R"({"error":"Сервер вернул 400: wrong code"})"));

    // "Изменить" keeps what was typed and the error line.
    form->editNumber();
    EXPECT_EQ(form->phase(), Phase::enterPhone);
    EXPECT_EQ(form->code(), "0000");
    EXPECT_EQ(form->errorText(), "Сервер вернул 400: wrong code");
}

TEST_F(InlineLoginFormPhoneTest, AFormDestroyedDuringVerifyStillSignsIn) {
    requestCodeFor("89991234567", requestCodeReply(R"(,"status":"code_sent")"));
    server.setReply(verifyPath, {200, R"({"access_token":"late","user":)" +
                                          std::string(AccountTestServer::userJson) + "}"});
    form->setCode("1234");
    form->verify();
    // Drops the fixture's reference while the request is still in flight. The token must reach the
    // store without the form's help.
    form.reset();

    // No form is left to ask about loading, so the wait watches the store.
    waitUntil([&] { return store->isSignedIn(); });
    EXPECT_EQ(store->accessToken().get(), "late");
    EXPECT_FALSE(server.waitForEvent("login_success").is_null());
}

}  // namespace
}  // namespace drav
