#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <vector>

#include "base/MainQueue.h"

namespace drav::platform {

// The pending closures of a main queue, ordered by due time and then by the order they were
// added, so closures due at the same moment run FIFO. Times are seconds on the owner's clock.
// Thread-safe.
class TaskSchedule {
public:
    struct Entry {
        double due = 0;
        std::uint64_t sequence = 0;
        double interval = 0;  // 0: runs once
        MainQueue::Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    std::shared_ptr<std::atomic<bool>> add(double due, double interval, MainQueue::Task task);
    // Removes and returns the earliest live entry due at or before `limit`.
    std::optional<Entry> popDue(double limit);
    // The due time of the earliest live entry.
    std::optional<double> nextDue();
    // Puts a repeating entry back for its next run, unless it was cancelled meanwhile.
    void reschedule(Entry entry);
    bool empty();

private:
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
        }
    };
    void dropCancelledTop();

    std::mutex mutex_;
    std::priority_queue<Entry, std::vector<Entry>, Later> entries_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace drav::platform
