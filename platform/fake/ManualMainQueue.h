#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/MainQueue.h"
#include "base/TaskSchedule.h"

namespace drav::platform {

class FakeClock;

// A main queue on virtual time. Nothing runs until the test says so: runUntilIdle() runs what
// is due now, advance(seconds) moves virtual time (and the attached clock) and runs what falls
// due on the way, in order. Workers may post from any thread; runUntil() waits for them.
class ManualMainQueue : public MainQueue {
public:
    explicit ManualMainQueue(FakeClock* clock = nullptr);

    void post(Task task) override;
    Timer after(Duration delay, Task task) override;
    Timer every(Duration interval, Task task) override;
    bool isMainThread() const override;

    // True while a task or live timer waits, whenever it falls due.
    bool hasPendingTasks();
    // Seconds of virtual time since the queue was made.
    double now() const;
    void runUntilIdle();
    void advance(double seconds);
    // Runs closures as they arrive until `done` holds or the real-time limit passes.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void runDue(double limit);
    void setNow(double now);

    FakeClock* clock_;
    std::thread::id mainThread_;
    TaskSchedule schedule_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    double now_ = 0;
};

}  // namespace drav::platform
