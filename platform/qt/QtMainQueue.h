#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "base/MainQueue.h"
#include "base/TaskSchedule.h"

class QObject;
class QTimer;

namespace drav::platform {

// The main queue of the desktop program, driven by the Qt event loop: every post wakes the loop
// with a queued call (from any thread), and one precise QTimer waits for the next delayed task.
// Closures run FIFO by due time, also inside modal loops (alerts, menus), which process queued
// calls and timers like the outer loop. Once the loop has ended or the application object is
// gone, posts are dropped. Create it on the thread that runs the Qt loop, after QApplication.
class QtMainQueue : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(Task task) override;
    Timer after(Duration delay, Task task) override;
    Timer every(Duration interval, Task task) override;
    bool isMainThread() const override;

private:
    struct Waker;

    static double now();
    void wake();
    void runDue();
    void armTimer();
    void stop();
    bool isStopped();

    const std::thread::id mainThread_;
    TaskSchedule schedule_;
    std::mutex wakerMutex_;
    bool stopped_ = false;  // the loop is over: posts are dropped
    QObject* waker_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace drav::platform
