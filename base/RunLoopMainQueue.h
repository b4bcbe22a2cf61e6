#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/MainQueue.h"
#include "base/TaskSchedule.h"

namespace drav::platform {

// The real main queue of a headless program: run() processes closures on the calling thread
// until quit(). (The desktop app drives its queue from the Qt event loop instead.)
class RunLoopMainQueue : public MainQueue {
public:
    RunLoopMainQueue();

    void post(Task task) override;
    Timer after(Duration delay, Task task) override;
    Timer every(Duration interval, Task task) override;
    bool isMainThread() const override;

    void run();
    // Runs everything that is due now, then returns (for programs with a loop of their own).
    void runPending();
    void quit();

private:
    double now() const;
    void wake();

    std::thread::id mainThread_;
    TaskSchedule schedule_;
    std::mutex wakeMutex_;
    std::condition_variable wakeup_;
    bool quit_ = false;
    bool woken_ = false;
};

}  // namespace drav::platform
