#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "platform/fake/FakePlatform.h"
#include "tests/account/AccountTestServer.h"
#include "tests/support/ScaledHttpClient.h"

namespace drav {
namespace {

using platform::Log;
using test::AccountTestServer;

// Equals AccountTestServer::userJson field by field (7, the phone, 12.5, 1700000000), so comparing
// with it checks the decoding of the reply as well. Change the two together.
const TessikAPI::UserDTO serverUser{7, "+79991234567", 12.5, 1700000000};
// The same account as otherUserJson below. It differs from serverUser in each field, so a user
// taken from the wrong reply can't compare equal.
const TessikAPI::UserDTO otherUser{8, "+79990000000", 1, 1600000000};
const std::string otherUserJson =
    R"({"id":8,"phone":"+79990000000","balance_tokens":1,"created_at":1600000000})";

class AccountStoreTest : public testing::Test {
protected:
    // The body runs before the members are destroyed, so the shared service ends while the
    // platform and the server it uses still exist.
    ~AccountStoreTest() override { AnalyticsService::resetShared(); }

    // A store made after the stored token is in place, handed to analytics as the app does.
    std::shared_ptr<AccountStore> makeStore(std::optional<std::string> storedToken) {
        // Has to come before the constructor, which loads the token. With nullopt nothing is
        // removed: a token written earlier in the same test stays and would be loaded.
        if (storedToken) platform.userDefaults().setString(tokenKey, *storedToken);
        auto store = std::make_shared<AccountStore>();
        // Analytics keeps only a weak reference, so the returned pointer decides how long the
        // store lives.
        AnalyticsService::shared().setAccount(store);
        return store;
    }

    // Starts a refresh and runs the main queue until it has ended.
    void refreshToTheEnd(AccountStore& store) {
        // A failed ASSERT_TRUE leaves only this helper, not the test that called it, and it
        // compiles only in a function returning void.
        bool done = false;
        store.refresh([&] { done = true; });
        ASSERT_TRUE(platform.queue().runUntil([&] { return done; }));
    }

    // Reads the user defaults, not the store, so a test can compare what is kept for the next
    // launch with what the store holds in memory.
    std::optional<std::string> storedToken() {
        return platform.userDefaults().stringValue(tokenKey).optional();
    }

    // Picks out the lines that start with the prefix: rfind with position 0 can match only at the
    // very beginning. Each line picked must also be at error level, or the calling test fails.
    std::vector<std::string> refreshLogLines() {
        std::vector<std::string> lines;
        for (const auto& line : platform.log().lines())
            if (line.text.rfind("AccountStore.refresh: ", 0) == 0) {
                EXPECT_EQ(line.level, Log::Level::error);
                lines.push_back(line.text);
            }
        return lines;
    }

    static constexpr const char* tokenKey = "tessik_access_token";
    platform::FakePlatform platform;
    AccountTestServer server;
};

TEST_F(AccountStoreTest, LaunchLoadsTheStoredTokenButIsNotSignedInUntilARefresh) {
    const auto store = makeStore("t0k");
    EXPECT_EQ(store->accessToken().get(), "t0k");
    EXPECT_EQ(store->user().get(), std::nullopt);
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_FALSE(store->isRefreshing().get());
    // Gives work the constructor may have posted a chance to run, so that the zero below means
    // more than "not yet".
    platform.queue().runUntilIdle();
    EXPECT_EQ(server.arrivals(), 0);  // the store starts no request of its own
}

TEST_F(AccountStoreTest, SignInStoresTheTokenBeforeTheUserChanges) {
    const auto store = makeStore(std::nullopt);
    // Filled inside the change callback. Reading the defaults after signIn() returned would find
    // the token in either order; reading them during the notification shows that the write came
    // first.
    std::optional<std::string> storedWhenUserChanged;
    int willChange = 0;
    const auto userWatch =
        store->user().changed.connect([&](const auto&) { storedWhenUserChanged = storedToken(); });
    const auto changeWatch = store->objectWillChange.connect([&] { ++willChange; });

    store->signIn("s1gn", serverUser);

    EXPECT_EQ(storedWhenUserChanged, "s1gn");
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_EQ(store->user().get(), serverUser);
    EXPECT_EQ(willChange, 2);  // token, then user
}

TEST_F(AccountStoreTest, RefreshOutcomes) {
    // A port nobody listens on: the connection fails, so there is neither a status nor a body.
    const std::string closedHost = "http://127.0.0.1:" + std::to_string(test::closedPort());
    struct Case {
        const char* name;
        bool signedInBefore;
        std::optional<AccountTestServer::Reply> reply;  // none: nothing listens
        bool signedOut;                                 // token and key gone, "logout" sent
        std::optional<TessikAPI::UserDTO> userAfter;
        std::optional<std::string> logLine;  // the one line logged; "" for any text
    };
    // Only a 401 ends the session, whatever its body. A 500, a reply without a user and a failed
    // connection each leave the token alone and log one line, while a user already there survives
    // the 500.
    const Case cases[] = {
        {"200 sets the user", false,
         AccountTestServer::Reply{200, AccountTestServer::meJson(AccountTestServer::userJson)},
         false, serverUser, std::nullopt},
        {"200 replaces an earlier user", true,
         AccountTestServer::Reply{200, AccountTestServer::meJson(otherUserJson)}, false, otherUser,
         std::nullopt},
        {"401 signs out without a log line", true,
         AccountTestServer::Reply{401, R"({"error":"expired"})"}, true, std::nullopt, std::nullopt},
        {"a 401 of 50 MB signs out as well", true,
         AccountTestServer::Reply{401, std::string(50'000'000, 'x')}, true, std::nullopt,
         std::nullopt},
        {"500 keeps a signed-in user", true, AccountTestServer::Reply{500, "oops"}, false,
         serverUser, "AccountStore.refresh: Сервер вернул 500: oops"},
        {"an undecodable reply keeps the token", false, AccountTestServer::Reply{200, "{}"}, false,
         std::nullopt, "AccountStore.refresh: Не удалось разобрать ответ сервера."},
        {"no network keeps the token", false, std::nullopt, false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one platform and one server, so the log and the stored token are cleared
        // on each turn. The server's record of requests can't be cleared and is counted from a
        // starting value instead.
        platform.log().clear();
        platform.userDefaults().remove(tokenKey);
        // Lives for one turn of the loop, so the closed port stands in for the server in that case
        // alone.
        std::optional<test::ScopedEnvironment> down;
        if (c.reply)
            server.setMeReply("Bearer t0k", *c.reply);
        else
            down.emplace("DRAV_WEB_HOST", closedHost);
        // Ends the sends of the turn before, so that none of them can arrive after the count on
        // the next line and pass for this turn's logout. makeStore() then starts a new service.
        AnalyticsService::resetShared();
        const auto logoutsBefore = server.received("/api/analytics/event").size();

        const auto store = makeStore("t0k");
        // Signs in with the token already loaded, which gives the refresh a user to keep, replace
        // or remove without changing its Authorization.
        if (c.signedInBefore) store->signIn("t0k", serverUser);
        refreshToTheEnd(*store);

        EXPECT_FALSE(store->isRefreshing().get());
        EXPECT_EQ(store->user().get(), c.userAfter);
        if (c.signedOut) {
            EXPECT_EQ(store->accessToken().get(), std::nullopt);
            EXPECT_EQ(storedToken(), std::nullopt);
            // The event is sent in the background and may arrive after the refresh has ended, so
            // it is awaited. The count starts at logoutsBefore because earlier cases sent logouts
            // too.
            ASSERT_TRUE(server.waitForRequests("/api/analytics/event", logoutsBefore + 1));
            const auto event = server.received("/api/analytics/event").back();
            EXPECT_NE(event.body.find(R"("event":"logout")"), std::string::npos) << event.body;
            // Sent while the ended session's token was still there.
            EXPECT_EQ(event.authorization, "Bearer t0k");
        } else {
            EXPECT_EQ(store->accessToken().get(), "t0k");
            EXPECT_EQ(storedToken(), "t0k");
        }
        const auto lines = refreshLogLines();
        // Three expectations in one field: nullopt wants no line, a text wants exactly that line,
        // and an empty string wants one line whatever it says.
        if (!c.logLine) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            if (!c.logLine->empty()) {
                EXPECT_EQ(lines[0], *c.logLine);
            }
        }
    }
}

TEST_F(AccountStoreTest, RefreshWithoutTokenReturnsAtOnceAndNeverMarksRefreshing) {
    const auto store = makeStore(std::nullopt);
    int refreshingChanges = 0;
    // Counts changes instead of reading the flag at the end, which would miss one that went up and
    // down again within the call.
    const auto watch = store->isRefreshing().changed.connect([&](bool) { ++refreshingChanges; });
    bool done = false;
    store->refresh([&] { done = true; });
    // Checked before the queue runs: without a token the completion is called inside refresh()
    // itself.
    EXPECT_TRUE(done);
    platform.queue().runUntilIdle();
    EXPECT_EQ(refreshingChanges, 0);
    EXPECT_EQ(server.arrivals(), 0);
}

TEST_F(AccountStoreTest, SetTokenAndRefreshStoresAtOnceAndPostsItsRefresh) {
    // Only the new token has a reply with a user. A refresh sent with "old" would get the default
    // "{}", which holds no user, and the wait for otherUser below would fail.
    server.setMeReply("Bearer n3w", {200, AccountTestServer::meJson(otherUserJson)});
    const auto store = makeStore(std::nullopt);
    store->signIn("old", serverUser);

    store->setTokenAndRefresh("n3w");
    EXPECT_EQ(storedToken(), "n3w");
    EXPECT_EQ(store->user().get(), serverUser);  // kept until the refresh replaces it
    EXPECT_FALSE(store->isRefreshing().get());   // the refresh waits for the main queue

    ASSERT_TRUE(platform.queue().runUntil([&] { return store->user().get() == otherUser; }));
    // The first wait stops as soon as the user is there, when the flag may still be up, so the
    // flag gets a wait of its own.
    ASSERT_TRUE(platform.queue().runUntil([&] { return !store->isRefreshing().get(); }));
    EXPECT_TRUE(store->isSignedIn());
}

TEST_F(AccountStoreTest, LogoutWhileSignedOutStillSendsLogoutWithoutAToken) {
    const auto store = makeStore(std::nullopt);
    store->logout();
    EXPECT_EQ(storedToken(), std::nullopt);
    ASSERT_TRUE(server.waitForRequests("/api/analytics/event", 1));
    const auto event = server.received("/api/analytics/event").back();
    // With no token there is no header at all, rather than an empty one.
    EXPECT_EQ(event.authorization, std::nullopt);
    EXPECT_NE(event.body.find(R"("event":"logout")"), std::string::npos);
}

// A 401 signs out only when the token it answered is still the current one: a late answer about
// an old token must not undo a newer sign-in.
TEST_F(AccountStoreTest, StaleRefreshLate401OfOldTokenDoesNotSignOutANewerSignIn) {
    server.setMeReply("Bearer old", {401, "{}"});
    // Set before the refresh starts; otherwise the 401 could be on its way before the newer
    // sign-in.
    server.hold("Bearer old");
    const auto store = makeStore("old");
    bool oldDone = false;
    store->refresh([&] { oldDone = true; });
    // Once the request has arrived it surely carries the old token, so the sign-in that follows
    // really overtakes it.
    ASSERT_TRUE(test::eventually([&] { return server.arrivals() == 1; }));

    store->signIn("new", otherUser);
    server.release("Bearer old");
    ASSERT_TRUE(platform.queue().runUntil([&] { return oldDone; }));

    EXPECT_TRUE(store->isSignedIn());
    EXPECT_EQ(store->accessToken().get(), "new");
    EXPECT_EQ(storedToken(), "new");
    EXPECT_EQ(store->user().get(), otherUser);
    EXPECT_FALSE(store->isRefreshing().get());
    AnalyticsService::resetShared();  // joins any send: a logout event would be recorded now
    EXPECT_TRUE(server.received("/api/analytics/event").empty());
}

// A refresh reply for a token that has been replaced or removed is dropped, never attached to the
// newer account. isRefreshing holds until the last refresh ends.
TEST_F(AccountStoreTest, StaleRefreshLateUserOfOldTokenIsNeverAttached) {
    struct Case {
        const char* name;
        bool newSignInRefreshes;  // else the user logs out while the old refresh waits
    };
    for (const Case c : {Case{"replaced by a new token", true}, Case{"logged out", false}}) {
        SCOPED_TRACE(c.name);
        server.setMeReply("Bearer old",
                          {200, AccountTestServer::meJson(AccountTestServer::userJson)});
        server.setMeReply("Bearer new", {200, AccountTestServer::meJson(otherUserJson)});
        server.hold("Bearer old");
        // The server lives through both turns and its count goes on, so the arrival is measured
        // from here.
        const auto arrivedBefore = server.arrivals();
        const auto store = makeStore("old");
        bool oldDone = false;
        store->refresh([&] { oldDone = true; });
        ASSERT_TRUE(test::eventually([&] { return server.arrivals() == arrivedBefore + 1; }));

        if (c.newSignInRefreshes) {
            // "Bearer new" isn't held, so this second refresh starts and ends while the first
            // still waits at the server. The two overlap, which a plain on/off flag would get
            // wrong: the end of the second would clear it too early.
            store->setAccessToken("new");
            bool newDone = false;
            store->refresh([&] { newDone = true; });
            ASSERT_TRUE(platform.queue().runUntil([&] { return newDone; }));
            EXPECT_EQ(store->user().get(), otherUser);
            EXPECT_TRUE(store->isRefreshing().get());  // the old one still runs
        } else {
            store->logout();
        }

        server.release("Bearer old");
        ASSERT_TRUE(platform.queue().runUntil([&] { return oldDone; }));
        EXPECT_FALSE(store->isRefreshing().get());
        // The late reply carries serverUser, which neither case expects, so attaching it would
        // show here in both.
        EXPECT_EQ(store->user().get(),
                  c.newSignInRefreshes ? std::optional(otherUser) : std::nullopt);
        EXPECT_EQ(store->accessToken().get(),
                  c.newSignInRefreshes ? std::optional<std::string>("new") : std::nullopt);
    }
}

TEST_F(AccountStoreTest, RefreshFailureLogNeverCarriesTheToken) {
    const std::string token = "secret-token-0123456789";
    // With the space, 191 characters stand before the 23 of the token, so cutting the raw text at
    // 200 would leave its first nine, "secret-to". Masked first, the text is 190 + 1 + 3 + 1 = 195
    // characters up to the second space, and the cut keeps five more: "refus".
    const std::string padding(190, 'x');
    struct Case {
        const char* name;
        std::string body;
        std::string line;
    };
    const Case cases[] = {
        {"quoted whole", "bad token " + token + " refused",
         "AccountStore.refresh: Сервер вернул 500: bad token *** refused"},
        // The 200-character cut falls inside the token: not even its first part may show.
        {"quoted across the cut", padding + " " + token + " refused",
         "AccountStore.refresh: Сервер вернул 500: " + padding + " *** refus"},
        // A line break would let the server write a log line of its own.
        {"with line breaks", "bad\nAccountStore.refresh: forged " + token,
         "AccountStore.refresh: Сервер вернул 500: bad\\nAccountStore.refresh: forged ***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.log().clear();
        server.setMeReply("Bearer " + token, {500, c.body});
        const auto store = makeStore(token);
        refreshToTheEnd(*store);
        const auto lines = refreshLogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
        // Looks through the whole log, not just the refresh lines, and for the token's first six
        // characters, so a shortened token is found too.
        for (const auto& line : platform.log().texts())
            EXPECT_EQ(line.find(token.substr(0, 6)), std::string::npos) << line;
    }
}

TEST_F(AccountStoreTest, AStoreDestroyedDuringARefreshCancelsItAndDropsTheAnswer) {
    server.hold("Bearer t0k");
    auto store = makeStore("t0k");
    bool done = false;
    store->refresh([&] { done = true; });
    ASSERT_TRUE(test::eventually([&] { return server.arrivals() == 1; }));
    // Drops the last strong reference, as analytics holds a weak one, so the store is destroyed
    // with its request still held at the server.
    store.reset();
    // The cancelled request's completion reaches a store that is gone: nothing runs.
    platform.queue().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(done);
    EXPECT_TRUE(platform.log().lines().empty());
}

// A server sending a byte a second never lets the idle limit strike; the total limit (60 s, here
// on a clock sixty times faster) ends the refresh all the same, and the token stays.
TEST_F(AccountStoreTest, ATricklingServerIsCutOffAtTheTotalTimeLimit) {
    // The handler refers to the server being constructed here. That works because it touches the
    // reference only when a request comes in, after construction.
    test::LoopbackServer trickling([&trickling](httplib::Server& s) {
        s.Get("/api/me", [&trickling](const httplib::Request&, httplib::Response& res) {
            // 1000 / 60 is 16 ms in whole numbers, which at sixty times the speed stands for 0.96
            // s, far inside the idle limit of 60 s.
            trickling.trickle(res, std::chrono::milliseconds(1000 / 60));
        });
    });
    test::ScopedEnvironment host("DRAV_WEB_HOST", trickling.origin());
    // Wraps the client in place at this moment and then takes its place, so requests still go out
    // over real sockets.
    auto client = std::make_shared<test::ScaledHttpClient>(platform.platform().httpClient, 60);
    platform.platform().httpClient = client;

    const auto store = makeStore("t0k");
    const auto started = std::chrono::steady_clock::now();
    refreshToTheEnd(*store);
    const auto took = std::chrono::steady_clock::now() - started;
    // 60 s at sixty times the speed are 1 s of real time. The lower bound rules out an earlier
    // failure of another kind; the upper one leaves room for a slow machine yet stays well below
    // an unscaled 60 s.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(
        refreshLogLines(),
        std::vector<std::string>{"AccountStore.refresh: Превышено время ожидания ответа сервера."});
    EXPECT_EQ(store->accessToken().get(), "t0k");
    const auto requests = client->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].url, trickling.url("/api/me"));
    // The client records the limits as the store asked for them, before scaling, so these are the
    // real 60 s.
    EXPECT_EQ(requests[0].idleTimeout, std::chrono::seconds(60));
    EXPECT_EQ(requests[0].totalTimeout, std::chrono::seconds(60));
}

}  // namespace
}  // namespace drav
