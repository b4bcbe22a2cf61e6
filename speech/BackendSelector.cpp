/*
 * Picks between the main and the speech server by timing a health request to each. refresh probes
 * both in the background; once both have reported, take chooses, keeps the choice in current_,
 * saves it to the user defaults and logs it. currentBaseURL answers at once from a fresh choice,
 * or falls back to the main server and queues a refresh. The saved record is loaded when shared
 * creates the instance, so a choice can outlast a restart until it expires.
 */
#include "speech/BackendSelector.h"

#include <mutex>

#include "base/Background.h"
#include "base/Clock.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"

namespace drav {
namespace json = platform::json;

namespace {

constexpr std::chrono::seconds probeTimeout{3};

// Held by shared_ptr because refresh and currentBaseURL take weak references to the selector,
// which may be reset while work is pending.
std::shared_ptr<BackendSelector>& instance() {
    static std::shared_ptr<BackendSelector> selector;
    return selector;
}

}  // namespace

BackendSelector& BackendSelector::shared() {
    static std::once_flag registered;
    // Registered once per process, although shared builds a new selector after each reset.
    std::call_once(registered, [] { platform::Platform::addSingletonReset(resetShared); });
    auto& selector = instance();
    if (!selector) {
        selector = std::make_shared<BackendSelector>();
        selector->load();
    }
    return *selector;
}

void BackendSelector::resetShared() {
    instance().reset();
}

// Negative seconds mean a failed probe; if both failed, the result is "main". Otherwise the speech
// server must win by more than 0.03 s, so near ties stay on main: with main at 0.100, 0.080 gives
// "main" (0.110 is not below 0.100) and 0.060 gives "stt" (0.090 is).
std::string BackendSelector::chooseEndpoint(double mainSeconds, double sttSeconds) {
    if (sttSeconds < 0) return "main";
    if (mainSeconds < 0) return "stt";
    return sttSeconds + 0.03 < mainSeconds ? "stt" : "main";
}

BackendSelector::Probe BackendSelector::probeHealth(const platform::Origin& origin,
                                                    const platform::CancelToken& cancel) {
    platform::HttpRequest request;
    request.url = origin.url("/api/health");
    request.idleTimeout = probeTimeout;
    request.totalTimeout = probeTimeout;
    // The monotonic clock keeps a change of the system time during the request from distorting the
    // latency.
    const auto start = platform::clock().monotonicNow();
    try {
        const auto response = platform::httpClient().send(request, cancel);
        // Any status but 200 counts as a failure, like an exception: a fast error reply must not
        // win the comparison.
        if (response.status != 200) return {};
    } catch (const std::exception&) {
        return {};
    }
    const auto elapsed = platform::clock().monotonicNow() - start;
    // The seconds keep the fraction for the comparison; the milliseconds are cut to whole ones for
    // the record and the log, so 0.0426 s becomes 42.
    return {std::chrono::duration<double>(elapsed).count(),
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()};
}

// Starts both probes and returns without waiting. onDone may be empty; it runs after both have
// reported, whether they succeeded or not.
void BackendSelector::refresh(std::function<void()> onDone) {
    struct Measurement {
        std::optional<Probe> main;
        std::optional<Probe> stt;
        std::function<void()> onDone;
    };
    // Shared by both completions, so it lives until the later one has finished, even if the
    // selector is gone by then.
    auto measurement = std::make_shared<Measurement>();
    measurement->onDone = std::move(onDone);
    const auto endpoints = platform::Endpoints::fromEnvironment();
    std::weak_ptr<BackendSelector> weak = weak_from_this();

    auto finish = [weak, measurement] {
        // Either probe may report first: the first finds the other result missing and returns, and
        // the second goes on to take.
        if (!measurement->main || !measurement->stt) return;
        // A reset in between (tests) leaves the new instance alone.
        if (auto self = weak.lock()) self->take(*measurement->main, *measurement->stt);
        if (measurement->onDone) measurement->onDone();
    };
    auto probeOf = [](platform::Origin origin) {
        return
            [origin](const platform::CancelToken& cancel) { return probeHealth(origin, cancel); };
    };
    platform::background().run(probeOf(endpoints.web),
                               [measurement, finish](platform::Result<Probe> result) {
                                   // A failed task still fills its slot with a default Probe; left
                                   // empty, finish would never get past its check and onDone would
                                   // not run.
                                   measurement->main = result.ok() ? result.value() : Probe{};
                                   finish();
                               });
    platform::background().run(probeOf(endpoints.speech),
                               [measurement, finish](platform::Result<Probe> result) {
                                   measurement->stt = result.ok() ? result.value() : Probe{};
                                   finish();
                               });
}

void BackendSelector::take(const Probe& main, const Probe& stt) {
    CachedChoice choice;
    choice.endpoint = chooseEndpoint(main.seconds, stt.seconds);
    choice.measuredAt = platform::clock().now();
    // A failed probe is recorded as -1, which keeps it apart from a genuine 0 ms.
    choice.mainLatencyMs = main.seconds < 0 ? -1 : main.milliseconds;
    choice.sttLatencyMs = stt.seconds < 0 ? -1 : stt.milliseconds;
    // Set before saving, so the choice is in use even if it cannot be stored.
    current_ = choice;
    save(choice);
    platform::log().info("BackendSelector: pick=" + choice.endpoint +
                         " main=" + std::to_string(choice.mainLatencyMs) +
                         "ms stt=" + std::to_string(choice.sttLatencyMs) + "ms");
}

bool BackendSelector::isFresh(const CachedChoice& choice, Date now) const {
    // A choice "measured" in the future (the clock was set back, or a tampered record) would
    // otherwise stay fresh for as long as it pleases: it counts as no choice.
    const double age = std::chrono::duration<double>(now - choice.measuredAt).count();
    // An age of exactly 0 is fresh, one of exactly cacheTTL is not.
    return age >= 0 && age < cacheTTL;
}

// Does no network work itself, so callers get an address without waiting for a probe. The speech
// server is returned only for a fresh "stt" choice outside the unhealthy period.
std::string BackendSelector::currentBaseURL() {
    const auto endpoints = platform::Endpoints::fromEnvironment();
    const Date now = platform::clock().now();
    // Checked before the cached choice, so a speech server marked unhealthy is avoided even if it
    // measured faster. No refresh is queued in that period.
    if (sttUnhealthyUntil && *sttUnhealthyUntil > now) return endpoints.web.text();
    if (current_ && isFresh(*current_, now)) {
        // Any endpoint text other than "stt", including an unknown one from a stored record, means
        // the main server.
        return current_->endpoint == "stt" ? endpoints.speech.text() : endpoints.web.text();
    }
    std::weak_ptr<BackendSelector> weak = weak_from_this();
    // Runs later from the main queue; the weak reference turns it into nothing if the selector has
    // been reset by then.
    platform::mainQueue().post([weak] {
        if (auto self = weak.lock()) self->refresh();
    });
    return endpoints.web.text();
}

// Restores the last choice without judging its age; isFresh does that at each use.
void BackendSelector::load() {
    const auto data = platform::userDefaults().dataValue(cacheKey);
    if (!data) return;
    try {
        const auto value = json::parse(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        json::asObject(value);
        CachedChoice choice;
        choice.endpoint = json::required<std::string>(value, "endpoint");
        choice.measuredAt = json::required(value, "measuredAt", json::asReferenceDate);
        choice.mainLatencyMs = json::required<std::int64_t>(value, "mainLatencyMs");
        choice.sttLatencyMs = json::required<std::int64_t>(value, "sttLatencyMs");
        // Assigned only after all four fields were read, so a record with a missing field leaves
        // current_ untouched rather than half filled.
        current_ = std::move(choice);
    } catch (const json::JsonError&) {
        // An unreadable record is no record: the next read measures anew.
    }
}

// Field names and the date form must match what load reads: measuredAt is written as reference
// seconds and read back with asReferenceDate.
void BackendSelector::save(const CachedChoice& choice) const {
    json::Value value = json::Value::object();
    value["endpoint"] = choice.endpoint;
    value["measuredAt"] = json::referenceSeconds(choice.measuredAt);
    value["mainLatencyMs"] = choice.mainLatencyMs;
    value["sttLatencyMs"] = choice.sttLatencyMs;
    try {
        const std::string text = json::encode(value);
        platform::userDefaults().setData(cacheKey,
                                         platform::UserDefaults::Data(text.begin(), text.end()));
    } catch (const json::JsonError&) {
        // Nothing stored; the choice still holds for this run.
    }
}

}  // namespace drav
