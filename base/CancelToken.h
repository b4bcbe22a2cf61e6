#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace drav::platform {

class CancelToken;

// Keeps a cancel callback registered; unregisters it when destroyed.
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(CancelRegistration&&) noexcept = default;
    CancelRegistration& operator=(CancelRegistration&& other) noexcept;
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
    ~CancelRegistration();

private:
    friend class CancelToken;
    struct State;
    CancelRegistration(std::weak_ptr<void> state, std::uint64_t id);
    void reset();

    std::weak_ptr<void> state_;
    std::uint64_t id_ = 0;
};

// Cancellation of blocking work. Copies share one state; cancel() is thread-safe, idempotent,
// wakes sleepers and runs registered callbacks (which wake transfers or stop whisper) at once.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;
    // Sleeps for the duration; returns false as soon as the token is cancelled.
    bool sleepFor(std::chrono::duration<double> duration) const;
    // Runs the callback on cancel(), or at once when already cancelled. The callback runs on the
    // cancelling thread and must not block.
    [[nodiscard]] CancelRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancelRegistration;
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool cancelled = false;
        std::uint64_t nextId = 1;
        std::map<std::uint64_t, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> state_;
};

}  // namespace drav::platform
