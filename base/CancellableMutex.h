#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/CancelToken.h"

namespace drav::platform {

// A mutex whose waiters give up as soon as their token is cancelled, for work that holds it for
// seconds (a model load, a transcription): a timed-out caller must not queue behind it.
class CancellableMutex {
public:
    CancellableMutex();

    // Blocks until the mutex is free; throws CancelledError once `cancel` is cancelled, also
    // while waiting.
    void lock(const CancelToken& cancel);
    void unlock();

private:
    // Shared with the cancel callback, which may still run after a waiter has left.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
    };
    std::shared_ptr<State> state_;
};

// Holds a CancellableMutex for a scope.
class CancellableLock {
public:
    CancellableLock(CancellableMutex& mutex, const CancelToken& cancel) : mutex_(mutex) {
        mutex_.lock(cancel);
    }
    ~CancellableLock() { mutex_.unlock(); }
    CancellableLock(const CancellableLock&) = delete;
    CancellableLock& operator=(const CancellableLock&) = delete;

private:
    CancellableMutex& mutex_;
};

}  // namespace drav::platform
