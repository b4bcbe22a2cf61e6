/*
 * Keeps closures in a heap guarded by one mutex. Cancelling only sets the flag shared with the
 * Timer; the entry stays in the heap until it reaches the top, where popDue() and nextDue()
 * discard it. A repeating entry is out of the heap while it runs and returns through reschedule().
 */
#include "base/TaskSchedule.h"

namespace drav::platform {

std::shared_ptr<std::atomic<bool>> TaskSchedule::add(double due, double interval,
                                                     MainQueue::Task task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    entries_.push(Entry{due, nextSequence_++, interval, std::move(task), cancelled});
    return cancelled;
}

// The caller must hold mutex_.
void TaskSchedule::dropCancelledTop() {
    while (!entries_.empty() && entries_.top().cancelled->load()) entries_.pop();
}

std::optional<TaskSchedule::Entry> TaskSchedule::popDue(double limit) {
    std::lock_guard lock(mutex_);
    dropCancelledTop();
    if (entries_.empty() || entries_.top().due > limit) return std::nullopt;
    // top() gives const access, so the entry is copied; the copy still shares its cancelled flag
    // with the Timer.
    Entry entry = entries_.top();
    entries_.pop();
    return entry;
}

std::optional<double> TaskSchedule::nextDue() {
    std::lock_guard lock(mutex_);
    dropCancelledTop();
    if (entries_.empty()) return std::nullopt;
    return entries_.top().due;
}

void TaskSchedule::reschedule(Entry entry) {
    if (entry.cancelled->load()) return;
    std::lock_guard lock(mutex_);
    // Counts from the planned time, not from now, so delays do not add up: due at 10.0 with
    // interval 0.5 and run at 10.2, it is next due at 10.5.
    entry.due += entry.interval;
    // A new number places it behind entries already waiting for the same moment.
    entry.sequence = nextSequence_++;
    entries_.push(std::move(entry));
}

bool TaskSchedule::empty() { return !nextDue().has_value(); }

}  // namespace drav::platform
