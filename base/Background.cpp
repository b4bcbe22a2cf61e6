/*
 * Queues jobs under one mutex and runs them on workers that wait on jobReady_. submit starts a
 * thread or wakes one, workerLoop takes jobs in order, and the destructor cancels, wakes and
 * joins.
 */
#include "base/Background.h"

#include <algorithm>

namespace drav::platform {

Background::Background(MainQueue& mainQueue, std::chrono::milliseconds idleLifetime)
    : mainQueue_(mainQueue), idleLifetime_(idleLifetime) {}

Background::~Background() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& pending : pending_) pending.token.cancel();
        // Cancel callbacks run here with the mutex held, so they must not call back into this
        // object.
        for (auto& [id, token] : running_) token.cancel();
    }
    jobReady_.notify_all();
    for (auto& thread : threads_) thread.join();
}

CancelToken Background::submit(Job job) {
    CancelToken token;
    std::lock_guard lock(mutex_);
    joinFinished();
    if (stopping_) {
        token.cancel();
        return token;
    }
    pending_.push_back({std::move(job), token});
    // idle_ still counts a worker that was notified but has not woken. With one idle worker, two
    // quick submits leave two pending jobs, so the second starts a thread.
    if (idle_ < pending_.size()) {
        threads_.emplace_back([this] { workerLoop(); });
    } else {
        jobReady_.notify_one();
    }
    return token;
}

std::size_t Background::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size() - finished_.size();
}

// Called with the mutex held.
void Background::joinFinished() {
    for (const auto id : finished_) {
        auto it = std::find_if(threads_.begin(), threads_.end(),
                               [id](const std::thread& t) { return t.get_id() == id; });
        if (it == threads_.end()) continue;
        // The thread listed its id under the mutex just before returning, so this join is short.
        it->join();
        threads_.erase(it);
    }
    finished_.clear();
}

void Background::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool ready = jobReady_.wait_for(lock, idleLifetime_,
                                              [this] { return stopping_ || !pending_.empty(); });
        --idle_;
        // Pending work comes before stopping_: jobs queued at destruction still run, with
        // cancelled tokens.
        if (pending_.empty()) {
            if (stopping_) return;
            if (!ready) {
                // Idle too long: leave; the next submit joins this thread.
                finished_.push_back(std::this_thread::get_id());
                return;
            }
            continue;
        }
        Pending pending = std::move(pending_.front());
        pending_.pop_front();
        const auto id = nextJobId_++;
        // Listed so that the destructor can cancel it.
        running_.emplace(id, pending.token);
        if (stopping_) pending.token.cancel();
        lock.unlock();
        pending.job(pending.token);
        pending.job = nullptr;  // release captures off the lock
        lock.lock();
        running_.erase(id);
    }
}

}  // namespace drav::platform
