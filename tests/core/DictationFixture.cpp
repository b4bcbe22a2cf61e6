/*
 * Supplies the shared setup for dictation tests: a local web host that records requests, and a
 * fixture that drives a RecordingCoordinator over the fake platform with a scripted pipeline. A
 * test calls hold() to press, record and release, then settle() to let the result arrive, and only
 * then looks at pastes, sounds or events. Time on the main queue is virtual, while web requests
 * take real time, so the event helpers poll or sleep.
 */
#include "tests/core/DictationFixture.h"

#include <thread>

#include "account/AnalyticsService.h"
#include "tests/support/Eventually.h"

namespace drav::test {

// web takes the server's origin, so server has to be initialised first. C++ follows the order of
// declaration in the class, not the order of this list.
WebHost::WebHost()
    : server([](httplib::Server& s) {
          s.Get("/api/me", [](const httplib::Request&, httplib::Response& res) {
              res.set_content(R"({"user":{"id":7,"phone":"+70000000000","balance_tokens":1.5,)"
                              R"("created_at":1}})",
                              "application/json");
          });
          s.Post("/api/analytics/event",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
      }),
      web("DRAV_WEB_HOST", server.origin()) {}

std::vector<WebHost::Event> WebHost::events() const {
    std::vector<Event> events;
    for (const auto& request : server.requests()) {
        if (request.path != "/api/analytics/event") continue;
        const auto body = platform::json::Value::parse(request.body);
        // An event sent without properties gets an empty object, so tests can look into it without
        // a null check.
        events.push_back({body.at("event").get<std::string>(),
                          body.value("event_properties", platform::json::Value::object())});
    }
    return events;
}

// Polls until enough events of that name have arrived. When the wait runs out it returns what it
// has, possibly fewer than count, so the caller must check the size.
std::vector<WebHost::Event> WebHost::waitForEvents(const std::string& name,
                                                   std::size_t count) const {
    std::vector<Event> named;
    eventually([&] {
        // events() rebuilds the full list on every poll; without the clear, earlier events would
        // be counted again.
        named.clear();
        for (auto& event : events())
            if (event.name == name) named.push_back(event);
        return named.size() >= count;
    });
    return named;
}

// For checks that an event did not come, or came no more often than expected: there is no
// condition to poll for, so it gives late requests a fixed 150 ms.
std::vector<WebHost::Event> WebHost::eventsAfterSettling(const std::string& name) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<Event> named;
    for (auto& event : events())
        if (event.name == name) named.push_back(event);
    return named;
}

std::vector<WebHost::Event> WebHost::eventsAfterSettling() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return events();
}

int WebHost::meRequests() const {
    int count = 0;
    for (const auto& request : server.requests()) count += request.path == "/api/me";
    return count;
}

DictationTest::DictationTest() {
    fp.workspace().setFrontmostApplicationName("Редактор");
    fp.audioRecorderFactory().script.fileContents = std::string(2048, 'a');
    app = std::make_shared<AppState>();
    app->settings()->setUseEmbeddedKey(false);
    app->settings()->setApiKey("sk-own");
    coordinator = RecordingCoordinator::create(app);
    pipeline->behaviour = [](const std::filesystem::path&, const platform::CancelToken&) {
        return SpeechResult{"Привет, мир.", UsageInfo{100, 20, 120, 0.0012}};
    };
    // Reads pipeline and cloudMode when a pipeline is built, so a test may still change them after
    // construction.
    coordinator->pipelineBuilderOverride = [this] {
        return RecordingCoordinator::PipelineSetup{pipeline, cloudMode};
    };
}

void DictationTest::hold(double seconds, float decibels) {
    coordinator->handleKeyDown();
    // The level can be set only after the key press, since that is what starts a recorder; last()
    // is null if none has been made.
    if (auto* recorder = fp.audioRecorderFactory().last()) recorder->setLevel(decibels);
    fp.queue().advance(seconds);
    coordinator->handleKeyUp();
}

// The first drain runs what is already queued, runUntil then waits for recording and processing to
// end, and the last drain runs what that end has queued. A failed assertion returns from this
// function only, so the calling test goes on.
void DictationTest::settle() {
    fp.queue().runUntilIdle();
    const bool settled = fp.queue().runUntil([&] {
        return !state().is(AppState::RecordingState::Kind::recording) &&
               !state().is(AppState::RecordingState::Kind::processing);
    });
    ASSERT_TRUE(settled) << "still " << state().description();
    fp.queue().runUntilIdle();
    waitForAnalyticsSends();
}

void DictationTest::waitForAnalyticsSends() {
    // The service drops events beyond its few sends in flight; a slow machine must not make the
    // next step's events the dropped ones.
    ASSERT_TRUE(eventually([] { return AnalyticsService::shared().sendsInFlight() == 0; }))
        << "analytics sends still on their way";
}

std::vector<std::string> DictationTest::soundNames() {
    std::vector<std::string> names;
    for (const auto& played : fp.sounds().played()) names.push_back(played.name);
    return names;
}

}  // namespace drav::test
