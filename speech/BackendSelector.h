#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/CancelToken.h"
#include "platform/Origin.h"

namespace drav {

// Picks which of our two backend hosts proxied chat calls go to: the web ("main") host or the
// speech ("stt") host, whichever answered its health probe faster, remembered for ten minutes
// (across restarts too). A host the client saw fail is avoided for a while. Lives on the main
// queue; nothing here ever makes a request wait.
class BackendSelector : public std::enable_shared_from_this<BackendSelector> {
public:
    using Date = std::chrono::system_clock::time_point;

    struct CachedChoice {
        std::string endpoint;  // "main" or "stt"
        Date measuredAt;
        std::int64_t mainLatencyMs = -1;  // -1: the probe failed
        std::int64_t sttLatencyMs = -1;
    };

    // The one instance, loaded from user defaults on first use. Main thread only.
    static BackendSelector& shared();
    // Drops the instance (tests); the next shared() loads afresh. Pending measurements of the
    // old instance are discarded.
    static void resetShared();

    // Probes both hosts at once on workers; the new choice is taken, stored and logged on the
    // main queue, then onDone runs. Never fails.
    void refresh(std::function<void()> onDone = {});

    // The origin ("scheme://host[:port]", no trailing slash) proxied calls should use now. When
    // no fresh choice exists it names the main host and starts a measurement on the side.
    std::string currentBaseURL();

    // The choice rule: the speech host must answer, and be faster than the main host by more
    // than 30 ms if that one answered too. Seconds, -1 for a failed probe.
    static std::string chooseEndpoint(double mainSeconds, double sttSeconds);

    // How long the health reply of a host took, timed with the monotonic clock.
    struct Probe {
        double seconds = -1;  // -1: no reply, or a status other than 200
        std::int64_t milliseconds = -1;
    };
    // Blocking; bounded by a 3 s time-out and the token.
    static Probe probeHealth(const platform::Origin& origin, const platform::CancelToken& cancel);

    const std::string cacheKey = "backend_selector_choice_v1";
    const double cacheTTL = 600;
    const std::optional<CachedChoice>& current() const { return current_; }
    // While this lies ahead the speech host is not used. Never stored.
    std::optional<Date> sttUnhealthyUntil;

    BackendSelector() = default;

private:
    void take(const Probe& main, const Probe& stt);
    bool isFresh(const CachedChoice& choice, Date now) const;
    void load();
    void save(const CachedChoice& choice) const;

    std::optional<CachedChoice> current_;
};

}  // namespace drav
