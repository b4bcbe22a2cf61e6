/*
 * Checks how BackendSelector picks between the main web host and the speech host. A refresh sends
 * a health probe to each of the two scripted servers, compares the latencies and stores the choice
 * as JSON in the user defaults; currentBaseURL() answers from that choice without waiting and
 * starts a refresh when it is missing or stale. Time comes from the fake clock, so latencies and
 * ages are set by advancing it, while the requests themselves are real and have to be waited for.
 * Work posted to the main queue runs only when a test runs that queue.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "base/Json.h"
#include "speech/BackendSelector.h"
#include "tests/speech/CloudTestSupport.h"

namespace drav {
namespace {

using namespace std::chrono_literals;
using platform::Log;
using test::healthPath;
namespace json = platform::json;

class BackendSelectorTest : public test::CloudTest {
protected:
    // A health reply that takes `latency` on the fake clock.
    test::ScriptedServer::Reply healthy(std::chrono::milliseconds latency, int status = 200) {
        // The hook moves the fake clock while the request is being served, so the probe measures
        // exactly this latency without any real waiting.
        return {status, "ok", false, [this, latency] { platform.clock().advance(latency); }};
    }

    // Runs a refresh to its end.
    void refreshed() {
        // The callback writes to a local variable, so the helper stays until it has been called. A
        // failed ASSERT ends only this helper, not the test.
        bool done = false;
        BackendSelector::shared().refresh([&] { done = true; });
        ASSERT_TRUE(platform.queue().runUntil([&] { return done; }));
    }

    // Counts over both servers, so one full refresh adds 2.
    int healthProbes() const {
        return static_cast<int>(speech.requestsTo(healthPath).size() +
                                web.requestsTo(healthPath).size());
    }

    json::Value storedRecord() {
        const auto data = platform.userDefaults().dataValue("backend_selector_choice_v1");
        // Without a record the result is JSON null, which differs from any record a test expects.
        if (!data) return nullptr;
        return json::parse(std::string(data->begin(), data->end()));
    }

    // Runs what a read posted and waits for the probes it should have started, then a little
    // longer for any it should not have.
    void settle(int expectedProbes) {
        platform.queue().runUntilIdle();
        // Waits for at least the expected number, so that surplus probes do not hold it up. The
        // condition on the next line is never true, which spends the full 50 ms on catching
        // latecomers. Nothing is asserted here: the caller compares the count.
        platform.queue().runUntil([&] { return healthProbes() >= expectedProbes; }, 5s);
        platform.queue().runUntil([] { return false; }, 50ms);
    }
};

TEST(BackendSelectorRule, TheSpeechHostMustBeFasterByMoreThan30Ms) {
    struct RuleCase {
        double main;
        double stt;
        const char* endpoint;
    };
    // Latencies are in seconds and a negative one means a failed probe. 0.120 against 0.090 is a
    // lead of just 30 ms and stays with main; 0.0899 leads by 30.1 ms and wins. A failed main host
    // loses to any answer, even a slow 0.500, but when both have failed the choice is main.
    const RuleCase cases[] = {
        {0.120, 0.100, "main"}, {0.120, 0.080, "stt"}, {0.120, 0.090, "main"},
        {0.120, 0.0899, "stt"}, {-1, 0.500, "stt"},    {0.010, -1, "main"},
        {-1, -1, "main"},       {0.0, 0.0, "main"},    {2.9, 0.0, "stt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "main " << c.main << " stt " << c.stt);
        EXPECT_EQ(BackendSelector::chooseEndpoint(c.main, c.stt), c.endpoint);
    }
}

TEST_F(BackendSelectorTest, AFailedMainProbeLeavesTheSpeechHostStoredAndLogged) {
    // The main host does answer, but a 503 counts as a failure and is recorded as -1, not as a
    // latency.
    web.reply(healthPath, 503, "down");
    speech.reply(healthPath, healthy(80ms));
    refreshed();

    const auto& choice = BackendSelector::shared().current();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->endpoint, "stt");
    EXPECT_EQ(choice->mainLatencyMs, -1);
    EXPECT_EQ(choice->sttLatencyMs, 80);
    EXPECT_TRUE(
        platform.log().contains(Log::Level::info, "BackendSelector: pick=stt main=-1ms stt=80ms"));
    const auto record = storedRecord();
    EXPECT_EQ(record["endpoint"], "stt");
    EXPECT_EQ(record["mainLatencyMs"], -1);
    EXPECT_EQ(record["sttLatencyMs"], 80);
    // The clock has moved 80 ms during the probe, so the date stored is that of the finished
    // measurement, not of its start.
    EXPECT_EQ(json::asReferenceDate(record["measuredAt"]), platform.clock().now());
    EXPECT_EQ(BackendSelector::shared().currentBaseURL(), speech.origin());

    // A restart finds it.
    BackendSelector::resetShared();
    // The new instance holds nothing in memory, so both values can only come from the stored
    // record.
    EXPECT_EQ(BackendSelector::shared().currentBaseURL(), speech.origin());
    EXPECT_EQ(BackendSelector::shared().current()->sttLatencyMs, 80);
}

TEST_F(BackendSelectorTest, ProbesAskForHealthAndOnly200Counts) {
    web.reply(healthPath, healthy(120ms));
    for (int status : {200, 204, 503, 301}) {
        SCOPED_TRACE(status);
        speech.reply(healthPath, status, "");
        // Each round must find its own line in the log, not one left by an earlier status.
        platform.log().clear();
        refreshed();
        const auto& choice = *BackendSelector::shared().current();
        EXPECT_EQ(choice.mainLatencyMs, 120);
        // The speech host answers at once, but may see the other probe's fake 120 ms pass.
        EXPECT_EQ(choice.sttLatencyMs >= 0, status == 200);
        // The expected host is worked out from the measured latency because that varies: at 0 ms
        // the speech host leads by 120 ms and wins, while at 120 ms there is no lead and main
        // stays.
        EXPECT_EQ(choice.endpoint, BackendSelector::chooseEndpoint(
                                       0.120, status == 200 ? choice.sttLatencyMs / 1000.0 : -1));
        EXPECT_TRUE(platform.log().contains(
            Log::Level::info, "BackendSelector: pick=" + choice.endpoint +
                                  " main=120ms stt=" + std::to_string(choice.sttLatencyMs) + "ms"));
    }
    const auto probe = speech.requestsTo(healthPath).back();
    EXPECT_EQ(probe.method, "GET");
    EXPECT_TRUE(probe.body.empty());
    EXPECT_FALSE(probe.hasHeader("Authorization"));
}

TEST_F(BackendSelectorTest, BothFailedMeansMainForTenMinutes) {
    // The server is closed again when the lambda returns, so its origin points to a port where
    // nobody listens and the main probe fails to connect.
    test::ScopedEnvironment gone("DRAV_WEB_HOST", [] {
        test::LoopbackServer closed([](httplib::Server&) {});
        return closed.origin();
    }());
    speech.reply(healthPath, 503, "");
    refreshed();
    EXPECT_TRUE(
        platform.log().contains(Log::Level::info, "BackendSelector: pick=main main=-1ms stt=-1ms"));
    EXPECT_EQ(storedRecord()["mainLatencyMs"], -1);

    // Only the speech host's probes can show up in this count, since the main host's address leads
    // nowhere.
    const int probes = healthProbes();
    platform.clock().advance(599s);
    // Compared with the speech host, because the main host is not web.origin() in this test.
    EXPECT_NE(BackendSelector::shared().currentBaseURL(), speech.origin());
    settle(probes);
    EXPECT_EQ(healthProbes(), probes);
}

TEST_F(BackendSelectorTest, BothProbesRunAtTheSameTime) {
    // Each host answers only once the other has been asked: one after the other would fail both.
    auto waitFor = [](test::ScriptedServer& other) {
        return test::ScriptedServer::Reply{200, "ok", false,
                                           [&other] { other.server.waitForArrivals(1, 2s); }};
    };
    web.reply(healthPath, waitFor(speech));
    speech.reply(healthPath, waitFor(web));
    refreshed();
    // Both latencies are 0 although the servers really waited, because nobody advanced the fake
    // clock; a tie goes to main.
    EXPECT_TRUE(
        platform.log().contains(Log::Level::info, "BackendSelector: pick=main main=0ms stt=0ms"));
}

// A stored record with what a single read must do: return the speech host or the main one, and
// start a refresh or not.
struct FreshCase {
    const char* what;
    json::Value record;
    bool speechHost;
    bool refreshes;
};

class StoredChoiceTest : public BackendSelectorTest {
protected:
    void SetUp() override {
        speech.reply(healthPath, 200, "ok");
        web.reply(healthPath, 200, "ok");
    }

    // A negative age gives a date in the future: -60 is a minute ahead of the fake clock.
    double secondsAgo(double age) {
        return json::referenceSeconds(
            platform.clock().now() -
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(age)));
    }
    static json::Value record(const char* endpoint, json::Value measuredAt) {
        return json::Value{{"endpoint", endpoint},
                           {"measuredAt", measuredAt},
                           {"mainLatencyMs", 40},
                           {"sttLatencyMs", 5}};
    }

    // The cases run one after another on the same servers, so each compares with the count taken
    // just before its read. The host is checked before the queue runs, which shows that a stale
    // read answers at once and its refresh comes later.
    void check(const std::vector<FreshCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            storeRecord(c.record);
            const int probes = healthProbes();
            EXPECT_EQ(BackendSelector::shared().currentBaseURL(),
                      c.speechHost ? speech.origin() : web.origin());
            settle(probes + (c.refreshes ? 2 : 0));
            EXPECT_EQ(healthProbes(), probes + (c.refreshes ? 2 : 0));
        }
    }
};

TEST_F(StoredChoiceTest, UsedWhileYoungerThanTenMinutes) {
    // The limit is exclusive: 599 s is fresh, 600 s is not. The endpoint is compared with its
    // case, so STT means main, and as the record is otherwise readable and fresh it starts no
    // refresh.
    check({
        {"599 s old", record("stt", secondsAgo(599)), true, false},
        {"600 s old", record("stt", secondsAgo(600)), false, true},
        {"fresh main", record("main", secondsAgo(1)), false, false},
        {"another endpoint name counts as main", record("STT", secondsAgo(1)), false, false},
    });
}

TEST_F(StoredChoiceTest, AnUnreadableRecordIsNoChoice) {
    // One bad field spoils the whole record: although the others name the speech host and a fresh
    // date, the read falls back to main and starts a refresh.
    check({
        {"a date as text", record("stt", "2026-01-15T12:00:00Z"), false, true},
        {"a key missing",
         json::Value{{"endpoint", "stt"}, {"measuredAt", secondsAgo(1)}, {"mainLatencyMs", 1}},
         false, true},
        {"a fractional latency",
         json::Value{{"endpoint", "stt"},
                     {"measuredAt", secondsAgo(1)},
                     {"mainLatencyMs", 1},
                     {"sttLatencyMs", 1.5}},
         false, true},
        {"not an object", json::Value::array({1, 2}), false, true},
    });
}

// A choice dated in the future is not fresh: with the clock set back (or a tampered record) it
// would otherwise hold for as long as the skew lasts.
TEST_F(StoredChoiceTest, AChoiceFromTheFutureOrAnAbsurdDateIsNoFreshChoiceReplacingCountsAsFresh) {
    // Even one second ahead is enough to lose freshness. 1e300 seconds fits no clock, so it must
    // be turned down before it is converted to a date. The factor -200.0 keeps the product in
    // floating point: 200 * 365 * 86400 is 6,307,200,000, too large for a 32-bit int.
    check({
        {"measured a minute ahead", record("stt", secondsAgo(-60)), false, true},
        {"measured a second ahead", record("stt", secondsAgo(-1)), false, true},
        {"an absurd date", record("stt", 1e300), false, true},
        {"two hundred years ahead", record("stt", secondsAgo(-200.0 * 365 * 86400)), false, true},
    });
}

TEST_F(BackendSelectorTest, TheUnhealthyMarkWinsOverAFreshChoiceAndStartsNothing) {
    storeChoice("stt");
    auto& selector = BackendSelector::shared();
    selector.sttUnhealthyUntil = platform.clock().now() + 300s;
    EXPECT_EQ(selector.currentBaseURL(), web.origin());
    // Expects nothing, so this only runs the queue and waits the extra 50 ms for a probe that
    // should not come.
    settle(0);
    EXPECT_EQ(healthProbes(), 0);
    platform.clock().advance(299s);
    EXPECT_EQ(selector.currentBaseURL(), web.origin());
    // Exactly 300 s after it was set, the mark no longer holds; its end is exclusive.
    platform.clock().advance(1s);
    // The mark has run out; the choice is 300 s old and still fresh.
    EXPECT_EQ(selector.currentBaseURL(), speech.origin());
}

TEST_F(BackendSelectorTest, EveryStaleReadStartsOneMoreRefresh) {
    speech.reply(healthPath, 200, "ok");
    web.reply(healthPath, 200, "ok");
    auto& selector = BackendSelector::shared();
    EXPECT_EQ(selector.currentBaseURL(), web.origin());
    EXPECT_EQ(selector.currentBaseURL(), web.origin());
    EXPECT_EQ(healthProbes(), 0);  // nothing before the main queue runs: the reads never wait
    // Neither read found a choice, and each started its own refresh, without joining the other's:
    // 2 reads with 2 probes each make 4.
    settle(4);
    EXPECT_EQ(healthProbes(), 4);
}

}  // namespace
}  // namespace drav
