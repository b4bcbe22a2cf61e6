#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "account/AccountStore.h"
#include "account/AnalyticsService.h"
#include "base/Uuid.h"
#include "platform/fake/FakePlatform.h"
#include "tests/account/AccountTestServer.h"

namespace drav {
namespace {

namespace json = platform::json;
using test::AccountTestServer;
using test::LoopbackServer;
using test::ScopedEnvironment;

constexpr const char* eventPath = "/api/analytics/event";

class AnalyticsServiceTest : public testing::Test {
protected:
    // Runs before the members go, so sends still in flight end while the platform and the server
    // exist.
    ~AnalyticsServiceTest() override { AnalyticsService::resetShared(); }

    // Tracks one event and returns what the server received for it.
    AccountTestServer::Received sendOne(std::string_view event,
                                        const json::Value& properties = json::Value::object(),
                                        const json::Value& userProperties = json::Value::object()) {
        // The server keeps earlier requests, so the new one is found by count, and back() is the
        // right one as long as no other send is under way.
        const auto before = server.received(eventPath).size();
        AnalyticsService::shared().track(event, properties, userProperties);
        EXPECT_TRUE(server.waitForRequests(eventPath, before + 1));
        const auto received = server.received(eventPath);
        // A failed EXPECT_TRUE doesn't stop the function, and back() on an empty vector is
        // undefined, so a blank request is returned instead.
        return received.empty() ? AccountTestServer::Received{} : received.back();
    }

    platform::FakePlatform platform;
    AccountTestServer server;
};

// Holds every request until opened (or the server stops); counts what it answered.
struct GatedServer {
    // Written by the test thread and read by the server's threads, hence atomic. Declared before
    // server, so it is there for as long as a handler can read it.
    std::atomic<bool> open{false};
    LoopbackServer server{[this](httplib::Server& s) {
        s.Post(eventPath, [this](const httplib::Request&, httplib::Response& response) {
            // Looks again every 5 ms and gives up once the server stops, so a gate that is never
            // opened doesn't keep the server from being destroyed.
            while (!open.load())
                if (!server.waitUnlessStopping(std::chrono::milliseconds(5))) return;
            response.set_content("{}", "application/json");
        });
    }};
};

TEST_F(AnalyticsServiceTest, DeviceIdIsReadOnceAndCreatedAsLowerCaseUuidWhenMissing) {
    const auto& created = AnalyticsService::shared().deviceId();
    // 32 hexadecimal digits and four hyphens.
    ASSERT_EQ(created.size(), 36u);
    EXPECT_TRUE(platform::Uuid::parse(created));
    // The cast is needed because std::isupper is undefined for negative values, which a plain char
    // can have.
    for (const char c : created) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(platform.userDefaults().stringValue("tessik_device_id").optional(), created);

    // A value written later in the run is used from the next start on.
    const std::string first = created;
    platform.userDefaults().setString("tessik_device_id", "later");
    EXPECT_EQ(AnalyticsService::shared().deviceId(), first);
    // The id is held in memory by the service, so only a new service reads the changed default.
    AnalyticsService::resetShared();
    EXPECT_EQ(AnalyticsService::shared().deviceId(), "later");

    // Any stored string is used unchanged, also an empty one.
    for (const char* stored : {"", "ABC-Legacy"}) {
        // Written before the reset, so that the service created by the next shared() finds it.
        platform.userDefaults().setString("tessik_device_id", stored);
        AnalyticsService::resetShared();
        EXPECT_EQ(AnalyticsService::shared().deviceId(), stored);
        EXPECT_EQ(platform.userDefaults().stringValue("tessik_device_id").optional(), stored);
    }
}

TEST_F(AnalyticsServiceTest, EventBodiesKeepSimpleValuesAndLeaveEmptyMapsOut) {
    // A fixed id, stored before the first use of the service, makes the whole body predictable.
    platform.userDefaults().setString("tessik_device_id", "dev-1");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        json::Value properties;
        json::Value userProperties;
        const char* body;
    };
    // Bodies are compared as text, so the order of keys and the form of numbers count: 0.0 must
    // not become 0, and a slash is written as \/. A null is dropped like a non-finite number, and
    // a map left with nothing in it is left out together with its key, which is why "only a null"
    // gives the same body as "no properties".
    const Case cases[] = {
        {"no properties", json::Value::object(), json::Value::object(),
         R"({"event":"e","device_id":"dev-1"})"},
        {"only a null",
         {{"gone", nullptr}},
         json::Value::object(),
         R"({"event":"e","device_id":"dev-1"})"},
        {"each simple type",
         {{"n", 3}, {"x", 1.5}, {"b", true}, {"s", "текст/1"}, {"z", 0.0}},
         json::Value::object(),
         R"({"event":"e","device_id":"dev-1","event_properties":)"
         R"({"n":3,"x":1.5,"b":true,"s":"текст\/1","z":0.0}})"},
        {"an unsigned count is an integer",
         {{"count", std::size_t{5}}},
         json::Value::object(),
         R"({"event":"e","device_id":"dev-1","event_properties":{"count":5}})"},
        {"an array and a map travel as text",
         {{"a", {1, 2}}, {"m", {{"k", "v"}}}},
         json::Value::object(),
         R"({"event":"e","device_id":"dev-1","event_properties":)"
         R"({"a":"[1,2]","m":"{\"k\":\"v\"}"}})"},
        // A non-finite number costs only its own property, never the whole event.
        {"non-finite numbers drop only their property",
         {{"nan", nan}, {"inf", -infinity}, {"kept", 2}},
         json::Value::object(),
         R"({"event":"e","device_id":"dev-1","event_properties":{"kept":2}})"},
        {"user properties",
         json::Value::object(),
         {{"plan", "pro"}},
         R"({"event":"e","device_id":"dev-1","user_properties":{"plan":"pro"}})"},
        {"a map that is no object counts as empty", json::Value(3), json::Value(nullptr),
         R"({"event":"e","device_id":"dev-1"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One event at a time, each awaited before the next, so a body can't be matched with the
        // wrong case.
        const auto received = sendOne("e", c.properties, c.userProperties);
        EXPECT_EQ(received.body, c.body);
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.contentType, "application/json");
    }
}

TEST_F(AnalyticsServiceTest, AuthorizationFollowsTheAccountAtTheMomentOfTheCall) {
    auto& analytics = AnalyticsService::shared();
    EXPECT_EQ(sendOne("no_account").authorization, std::nullopt);

    auto store = std::make_shared<AccountStore>();
    analytics.setAccount(store);
    // An account without a token gives the same result as no account at all.
    EXPECT_EQ(sendOne("signed_out").authorization, std::nullopt);

    store->setAccessToken("tok-1");
    EXPECT_EQ(sendOne("signed_in").authorization, "Bearer tok-1");
    store->setAccessToken("");
    EXPECT_EQ(sendOne("empty_token").authorization, "Bearer");  // "Bearer ", trimmed by the server

    // The token is taken at the call: changing it afterwards does not change the event.
    store->setAccessToken("tok-2");
    const auto before = server.received(eventPath).size();
    analytics.track("taken_at_call");
    // Follows track() at once, with the send possibly not yet started. A service that read the
    // token while sending could pick up "tok-3" here.
    store->setAccessToken("tok-3");
    ASSERT_TRUE(server.waitForRequests(eventPath, before + 1));
    EXPECT_EQ(server.received(eventPath).back().authorization, "Bearer tok-2");

    store.reset();  // held weakly: the store goes, and so does the header
    EXPECT_EQ(analytics.account(), nullptr);
    EXPECT_EQ(sendOne("store_gone").authorization, std::nullopt);
}

TEST_F(AnalyticsServiceTest, AHangingServerNeitherBlocksCallersNorDelaysADictation) {
    // Declared before the environment override, so the host the override names stays alive as long
    // as the override does.
    GatedServer hanging;  // never opened
    ScopedEnvironment environment("DRAV_WEB_HOST", hanging.server.origin());
    // The new service starts with no sends in flight and with the hanging host in place.
    AnalyticsService::resetShared();
    auto& analytics = AnalyticsService::shared();

    const auto extra = 4;
    for (std::size_t i = 0; i < AnalyticsService::maxSendsInFlight + extra; ++i)
        analytics.track("record_finished", {{"i", i}});
    // Once this many requests have arrived, every place is taken by a send that is really stuck,
    // so the counts below hold still.
    ASSERT_TRUE(hanging.server.waitForArrivals(AnalyticsService::maxSendsInFlight));
    // Beyond the bound events are dropped, not queued.
    EXPECT_EQ(analytics.sendsInFlight(), AnalyticsService::maxSendsInFlight);
    // The hung sends hold threads of the service's own, none of the dictations' pool.
    EXPECT_EQ(platform.background().threadCount(), 0u);

    // A dictation's request on the shared pool goes straight through.
    LoopbackServer speech([](httplib::Server& s) {
        s.Post("/api/v1/chat/completions", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(R"({"ok":true})", "application/json");
        });
    });
    // Filled by the completion, which the test lets through by running the main queue.
    std::optional<int> status;
    platform.background().run(
        [&](const platform::CancelToken& cancel) {
            platform::HttpRequest request;
            request.method = platform::HttpRequest::Method::post;
            request.url = speech.url("/api/v1/chat/completions");
            request.body = "{}";
            return platform.httpClient().send(request, cancel).status;
        },
        [&](platform::Result<int> result) { status = result.value(); });
    ASSERT_TRUE(platform.queue().runUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 200);
    EXPECT_EQ(analytics.sendsInFlight(), AnalyticsService::maxSendsInFlight);  // still hanging

    // Quitting does not wait out the sends' 12 s time-out: they are cancelled.
    const auto started = std::chrono::steady_clock::now();
    AnalyticsService::resetShared();
    // Far below the 12 s a send may take, so waiting for even one of them to time out would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Still exactly the bound: the four extra events were not sent later either, not even while
    // the service shut down.
    EXPECT_EQ(hanging.server.arrivals(), static_cast<int>(AnalyticsService::maxSendsInFlight));
    EXPECT_TRUE(platform.log().lines().empty());
}

TEST_F(AnalyticsServiceTest, DroppedEventsLeaveRoomForLaterOnes) {
    GatedServer gated;
    ScopedEnvironment environment("DRAV_WEB_HOST", gated.server.origin());
    AnalyticsService::resetShared();
    auto& analytics = AnalyticsService::shared();

    // The gate stays shut for the whole loop. If it opened earlier, answered sends would free
    // places and some of the three extra events would get through.
    for (std::size_t i = 0; i < AnalyticsService::maxSendsInFlight + 3; ++i)
        analytics.track("burst");
    ASSERT_TRUE(gated.server.waitForArrivals(AnalyticsService::maxSendsInFlight));
    gated.open = true;
    // A place becomes free when its send has ended, not when the gate opens. An event tracked
    // before that could be dropped like the extra ones.
    ASSERT_TRUE(test::eventually([&] { return analytics.sendsInFlight() == 0; }));

    analytics.track("after_the_burst");
    // The burst's sends plus this one. A dropped event that had been kept and sent late would make
    // the count too high.
    ASSERT_TRUE(test::eventually(
        [&] { return gated.server.requests().size() == AnalyticsService::maxSendsInFlight + 1; }));
    EXPECT_NE(gated.server.requests().back().body.find("after_the_burst"), std::string::npos);
}

TEST_F(AnalyticsServiceTest, AServerThatIsDownFailsNobody) {
    ScopedEnvironment down("DRAV_WEB_HOST",
                           "http://127.0.0.1:" + std::to_string(test::closedPort()));
    AnalyticsService::resetShared();
    auto& analytics = AnalyticsService::shared();
    for (int i = 0; i < 3; ++i) analytics.track("transcription_failed", {{"error", "x"}});
    // Every failed send ends on its own and frees its place; nothing is logged or retried.
    ASSERT_TRUE(test::eventually([&] { return analytics.sendsInFlight() == 0; }));
    EXPECT_TRUE(platform.log().lines().empty());
    // The fixture's own server saw nothing, so the events did go to the closed port.
    EXPECT_EQ(server.arrivals(), 0);
}

}  // namespace
}  // namespace drav
