#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace drav {

namespace platform {
class Background;
}

class AccountStore;

// The one sender of usage events: each track() becomes one POST of
// {"event", "device_id", "event_properties", "user_properties"} to "/api/analytics/event" on the
// web host, with the account's bearer token when there is one. Fire and forget: nothing is
// queued for later, retried, logged or reported back.
//
// Sends run on a small pool of this service's own, never on the pool that dictations use. At
// most maxSendsInFlight events are on their way; an event beyond that is dropped, so a server
// that hangs holds a few threads for at most 12 s each and nothing else. Ending the service
// (process exit, resetShared) cancels the sends still running instead of waiting for them.
class AnalyticsService {
public:
    static constexpr std::size_t maxSendsInFlight = 8;

    // Created on first use, from any thread; reads the device id and the endpoint then.
    static AnalyticsService& shared();
    // Tests: ends the shared instance (cancelling its sends); the next shared() makes a new one.
    static void resetShared();

    ~AnalyticsService();
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    // Held weakly: the service never keeps the store alive.
    void setAccount(const std::shared_ptr<AccountStore>& account);
    std::shared_ptr<AccountStore> account() const;

    // Call on the main thread (the account's token is read here, at the call). Property maps are
    // JSON objects; anything else counts as empty. Values keep their type when they are strings,
    // integers, finite numbers or Booleans; nulls and non-finite numbers are dropped; arrays and
    // objects travel as their JSON text. Empty maps are left out of the event. Never throws and
    // never waits.
    void track(std::string_view event,
               const platform::json::Value& properties = platform::json::Value::object(),
               const platform::json::Value& userProperties = platform::json::Value::object());

    const std::string& deviceId() const { return deviceId_; }
    const std::string& endpoint() const { return endpoint_; }
    // Events accepted and not yet finished sending.
    std::size_t sendsInFlight() const { return inFlight_.load(); }

private:
    AnalyticsService();

    std::string endpoint_;
    std::string deviceId_;
    mutable std::mutex accountMutex_;
    std::weak_ptr<AccountStore> account_;
    std::atomic<std::size_t> inFlight_{0};
    // Last: its workers touch the members above until it has joined them.
    std::unique_ptr<platform::Background> sender_;
};

}  // namespace drav
