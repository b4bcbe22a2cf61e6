/*
 * Runs scheduled tasks only when the test asks, under a virtual time that moves forward and takes
 * the fake clock along. Other threads may post; the test then waits for them with runUntil, whose
 * limit is real time.
 */
#include "platform/fake/ManualMainQueue.h"

#include <cmath>

#include "platform/fake/FakeClock.h"

namespace drav::platform {

ManualMainQueue::ManualMainQueue(FakeClock* clock)
    : clock_(clock), mainThread_(std::this_thread::get_id()) {}

double ManualMainQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualMainQueue::setNow(double now) {
    double previous;
    {
        std::lock_guard lock(mutex_);
        previous = now_;
        // Time never goes back; a task already overdue runs at the current time.
        if (now <= previous) return;
        now_ = now;
    }
    // Whole nanoseconds of the two times, not of their difference: many small steps (a timer
    // that repeats) then add up to exactly what one step would.
    const auto nanoseconds = [](double seconds) { return std::llround(seconds * 1e9); };
    if (clock_)
        clock_->advance(std::chrono::nanoseconds(nanoseconds(now) - nanoseconds(previous)));
}

void ManualMainQueue::post(Task task) {
    schedule_.add(now(), 0, std::move(task));
    // Taking the mutex before notifying keeps the wake-up from falling between runUntil's check of
    // the schedule and its wait.
    std::lock_guard lock(mutex_);
    posted_.notify_all();
}

Timer ManualMainQueue::after(Duration delay, Task task) {
    return Timer(schedule_.add(now() + delay.count(), 0, std::move(task)));
}

Timer ManualMainQueue::every(Duration interval, Task task) {
    return Timer(schedule_.add(now() + interval.count(), interval.count(), std::move(task)));
}

bool ManualMainQueue::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void ManualMainQueue::runDue(double limit) {
    while (auto entry = schedule_.popDue(limit)) {
        // The task sees its own due time as now. With after(1 s) and advance(2.5) it runs at 1; if
        // it then schedules another second, that one runs at 2, and advance() ends at 2.5.
        setNow(entry->due);
        entry->task();
        // Put back only after the task has run.
        if (entry->interval > 0) schedule_.reschedule(std::move(*entry));
    }
}

void ManualMainQueue::runUntilIdle() { runDue(now()); }

bool ManualMainQueue::hasPendingTasks() { return schedule_.nextDue().has_value(); }

void ManualMainQueue::advance(double seconds) {
    const double target = now() + seconds;
    runDue(target);
    setNow(target);
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // Read directly, because now() would lock the mutex already held here.
        const double current = now_;
        const auto ready = [&] {
            const auto next = schedule_.nextDue();
            return next && *next <= current;
        };
        if (!posted_.wait_until(lock, deadline, ready)) {
            // Released first, since the tasks may call now() or post(), which take the mutex. This
            // last round catches work that arrived right at the deadline.
            lock.unlock();
            runUntilIdle();
            return done();
        }
    }
}

}  // namespace drav::platform
