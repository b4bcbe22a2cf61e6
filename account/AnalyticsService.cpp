/*
 * Turns an event into a JSON body on the caller's thread and hands it to the service's own
 * workers, which encode and post it. The token and the properties are captured at the call, so a
 * later logout does not alter an event already accepted. An atomic counter limits accepted events
 * and is given back when a send ends, whether it worked or not. The shared instance sits behind
 * one mutex and the account pointer behind another, so either can be reached from several threads.
 */
#include "account/AnalyticsService.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "account/AccountStore.h"
#include "base/Background.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/Platform.h"
#include "base/Text.h"
#include "platform/UserDefaults.h"
#include "base/Uuid.h"

namespace drav {
namespace {

namespace json = platform::json;

constexpr const char* deviceIdKey = "tessik_device_id";
constexpr const char* eventPath = "/api/analytics/event";
// The reply is never read: a small cap keeps a runaway one from filling memory.
constexpr std::uint64_t maxReplySize = 64 * 1024;

// The mutex guards both members below it. resetRegistered outlives the instance, so making a new
// service after a reset does not register the reset a second time.
struct SharedInstance {
    std::mutex mutex;
    std::unique_ptr<AnalyticsService> instance;
    bool resetRegistered = false;
};

// A function-local static is built on first use, and C++ makes that safe when several threads
// arrive at once.
SharedInstance& sharedInstance() {
    static SharedInstance shared;
    return shared;
}

// Its JSON text, as the description of a value that travels as a string.
std::string descriptionOf(const json::Value& value) {
    return value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

// An empty result tells normalized to leave the property out.
std::optional<json::Value> normalizedValue(const json::Value& value) {
    switch (value.type()) {
        case json::Value::value_t::string:
        case json::Value::value_t::boolean:
        case json::Value::value_t::number_integer:
            return value;
        case json::Value::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // Numbers that fit a signed 64-bit integer become one, so 42 stays a number.
            // 9223372036854775808 is one above the maximum and goes out as the string
            // "9223372036854775808", with no digit lost.
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return json::Value(static_cast<std::int64_t>(number));
            return json::Value(descriptionOf(value));
        }
        case json::Value::value_t::number_float:
            // JSON has no form for NaN or infinity: the property goes, the event stays.
            if (!std::isfinite(value.get<double>())) return std::nullopt;
            return value;
        case json::Value::value_t::null:
        case json::Value::value_t::discarded:
            return std::nullopt;
        default:
            // Arrays and objects end up here: [1,2] becomes the string "[1,2]". Invalid UTF-8
            // inside them is replaced while dumping instead of throwing.
            return json::Value(descriptionOf(value));
    }
}

json::Value normalized(const json::Value& properties) {
    json::Value result = json::Value::object();
    if (!properties.is_object()) return result;
    for (const auto& [key, value] : properties.items()) {
        if (auto kept = normalizedValue(value)) result[key] = std::move(*kept);
    }
    return result;
}

// The first run stores a random id and later runs read it back, so the id stays the same for as
// long as the defaults keep the key.
std::string loadOrCreateDeviceId() {
    auto& defaults = platform::userDefaults();
    if (auto stored = defaults.stringValue(deviceIdKey)) return *stored;
    auto created = platform::lowercased(platform::Uuid::random().text());
    defaults.setString(deviceIdKey, created);
    return created;
}

}  // namespace

AnalyticsService::AnalyticsService()
    : endpoint_(platform::Endpoints::fromEnvironment().web.url(eventPath)),
      deviceId_(loadOrCreateDeviceId()),
      // Its jobs never post: the queue is only what the pool's constructor asks for.
      sender_(std::make_unique<platform::Background>(platform::mainQueue())) {}

AnalyticsService::~AnalyticsService() {
    // Cancels the sends still running (each ends at once) and joins the workers.
    sender_.reset();
}

AnalyticsService& AnalyticsService::shared() {
    auto& shared = sharedInstance();
    std::lock_guard lock(shared.mutex);
    if (!shared.resetRegistered) {
        platform::Platform::addSingletonReset([] { resetShared(); });
        shared.resetRegistered = true;
    }
    if (!shared.instance) shared.instance.reset(new AnalyticsService());
    return *shared.instance;
}

// The old instance is moved out under the lock but destroyed after it is released, because `ended`
// is declared outside the inner block. Its destructor joins workers, and callers of shared()
// should not wait on the mutex for that.
void AnalyticsService::resetShared() {
    std::unique_ptr<AnalyticsService> ended;
    {
        auto& shared = sharedInstance();
        std::lock_guard lock(shared.mutex);
        ended = std::move(shared.instance);
    }
}

void AnalyticsService::setAccount(const std::shared_ptr<AccountStore>& account) {
    std::lock_guard lock(accountMutex_);
    account_ = account;
}

// The returned pointer keeps the store alive while the caller uses it; it is null when no account
// was set or the store is gone.
std::shared_ptr<AccountStore> AnalyticsService::account() const {
    std::lock_guard lock(accountMutex_);
    return account_.lock();
}

void AnalyticsService::track(std::string_view event, const json::Value& properties,
                             const json::Value& userProperties) {
    try {
        std::optional<std::string> token;
        if (const auto store = account()) token = store->accessToken().get();

        json::Value body = json::Value::object();
        body["event"] = platform::repairUtf8(event);
        body["device_id"] = deviceId_;
        if (auto map = normalized(properties); !map.empty()) body["event_properties"] = map;
        if (auto map = normalized(userProperties); !map.empty()) body["user_properties"] = map;

        auto client = platform::Platform::current().httpClient;
        // Leaving here is fine for the counter, as no slot has been taken yet.
        if (!client) return;
        // fetch_add returns the count before the addition: at 7 this event becomes the eighth and
        // goes on, at 8 it gives its slot back and is dropped. Adding first and checking
        // afterwards keeps two threads from both taking the last slot.
        if (inFlight_.fetch_add(1) >= maxSendsInFlight) {
            inFlight_.fetch_sub(1);
            return;
        }

        platform::HttpRequest request;
        request.method = platform::HttpRequest::Method::post;
        request.url = endpoint_;
        request.headers.emplace_back("Content-Type", "application/json");
        if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
        request.idleTimeout = std::chrono::seconds(8);
        request.totalTimeout = std::chrono::seconds(12);
        request.maxBodySize = maxReplySize;

        // From here on the slot is held, so a submit that throws must release it in the handler
        // below; otherwise each such failure would shrink the limit for good.
        try {
            sender_->submit([this, client = std::move(client), request = std::move(request),
                             body = std::move(body)](const platform::CancelToken& cancel) mutable {
                try {
                    request.body = json::encode(body);
                    client->send(request, cancel);
                } catch (...) {
                    // Whatever happened to the event stays here.
                }
                // Stands after the inner catch so that it runs for failed sends as well as for
                // finished ones.
                inFlight_.fetch_sub(1);
            });
        } catch (...) {
            inFlight_.fetch_sub(1);
        }
    } catch (...) {
        // track never fails its caller.
    }
}

}  // namespace drav
