#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace drav::platform {

// A scheduled callback. Cancelled by cancel() or when the Timer is destroyed.
class Timer {
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<std::atomic<bool>> cancelled)
        : cancelled_(std::move(cancelled)) {}
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            cancel();
            cancelled_ = std::move(other.cancelled_);
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }

    void cancel() {
        if (cancelled_) cancelled_->store(true);
        cancelled_.reset();
    }
    bool isScheduled() const { return cancelled_ && !cancelled_->load(); }
    // Lets the callback run even after this handle is gone.
    void release() { cancelled_.reset(); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The main actor: every store, controller and view runs its code here, one closure at a time,
// in FIFO order. post() may be called from any thread; closures run on the main thread.
class MainQueue {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::duration<double>;

    virtual ~MainQueue() = default;
    virtual void post(Task task) = 0;
    // Runs the task once after the delay, unless the Timer is cancelled or destroyed first.
    [[nodiscard]] virtual Timer after(Duration delay, Task task) = 0;
    // Runs the task every interval until the Timer is cancelled or destroyed.
    [[nodiscard]] virtual Timer every(Duration interval, Task task) = 0;
    // Runs the task once after the delay; nobody can cancel it (it checks its own conditions).
    void postAfter(Duration delay, Task task);
    virtual bool isMainThread() const = 0;
};

}  // namespace drav::platform
