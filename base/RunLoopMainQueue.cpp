/*
 * Runs closures from a TaskSchedule on one thread and sleeps on a condition variable between due
 * times. New work enters the schedule first and only then raises woken_ under wakeMutex_, so the
 * loop either sees the flag before sleeping or is notified. Closures run without that lock held,
 * so they may post or quit themselves. Times are steady-clock seconds, unaffected by wall-clock
 * changes.
 */
#include "base/RunLoopMainQueue.h"

#include <chrono>

namespace drav::platform {

RunLoopMainQueue::RunLoopMainQueue() : mainThread_(std::this_thread::get_id()) {}

double RunLoopMainQueue::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RunLoopMainQueue::wake() {
    {
        std::lock_guard lock(wakeMutex_);
        woken_ = true;
    }
    wakeup_.notify_one();
}

void RunLoopMainQueue::post(Task task) {
    schedule_.add(now(), 0, std::move(task));
    wake();
}

Timer RunLoopMainQueue::after(Duration delay, Task task) {
    Timer timer(schedule_.add(now() + delay.count(), 0, std::move(task)));
    wake();
    return timer;
}

Timer RunLoopMainQueue::every(Duration interval, Task task) {
    Timer timer(schedule_.add(now() + interval.count(), interval.count(), std::move(task)));
    wake();
    return timer;
}

bool RunLoopMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void RunLoopMainQueue::runPending() {
    // Taken once, so a closure that keeps posting itself cannot hold the loop: once the clock
    // moves on, its new posts fall after the limit.
    const double limit = now();
    while (auto entry = schedule_.popDue(limit)) {
        if (entry->cancelled->load()) continue;
        entry->task();
        // The task may have cancelled its own timer; reschedule() checks the flag again.
        if (entry->interval > 0) schedule_.reschedule(std::move(*entry));
    }
}

void RunLoopMainQueue::run() {
    // The thread that calls run() becomes the main one, even if the queue was constructed on
    // another.
    mainThread_ = std::this_thread::get_id();
    for (;;) {
        runPending();
        std::unique_lock lock(wakeMutex_);
        // Tested after runPending(), so closures already due still run. Clearing the flag lets
        // run() be called again.
        if (quit_) {
            quit_ = false;
            return;
        }
        if (woken_) {
            woken_ = false;
            continue;
        }
        // Takes the schedule's lock while wakeMutex_ is held; post() takes the two one after the
        // other, never nested.
        const auto next = schedule_.nextDue();
        if (next) {
            const auto wait = std::chrono::duration<double>(*next - now());
            // A due time already past gives a negative wait, which returns at once.
            wakeup_.wait_for(lock, wait, [this] { return woken_ || quit_; });
        } else {
            wakeup_.wait(lock, [this] { return woken_ || quit_; });
        }
        woken_ = false;
    }
}

void RunLoopMainQueue::quit() {
    {
        std::lock_guard lock(wakeMutex_);
        quit_ = true;
    }
    wakeup_.notify_one();
}

}  // namespace drav::platform
