#include "app/ExitGuard.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace drav {
namespace {

enum class Phase { disarmed, armed, ending };

// Never destroyed: the handler may run while static destructors are due.
struct Guard {
    std::atomic<Phase> phase{Phase::disarmed};
    std::thread::id mainThread;
    std::function<void()> save;
    std::function<void()> onOtherThread;
};

Guard& guard() {
    static auto* instance = new Guard;
    return *instance;
}

void onExit() {
    auto& state = guard();
    auto expected = Phase::armed;
    if (!state.phase.compare_exchange_strong(expected, Phase::ending)) {
        // Another thread is ending the process already: no destructor may run under it.
        if (expected == Phase::ending)
            for (;;) ::pause();
        return;
    }
    if (std::this_thread::get_id() == state.mainThread) {
        if (state.save) state.save();
    } else if (state.onOtherThread) {
        state.onOtherThread();
    }
    std::fflush(nullptr);
    ::_exit(1);
}

// The main thread's thread-local objects are destroyed first thing when it calls exit(), before
// any static destructor, however late that static was made (a singleton first used long after
// the last arming): so there the guard always runs ahead of them.
struct MainThreadSentinel {
    ~MainThreadSentinel() { onExit(); }
};

}  // namespace

void ExitGuard::arm(std::function<void()> save, std::function<void()> onOtherThread) {
    auto& state = guard();
    state.mainThread = std::this_thread::get_id();
    state.save = std::move(save);
    state.onOtherThread = std::move(onOtherThread);
    thread_local MainThreadSentinel sentinel;
    // For an exit() on another thread: registered anew at each call, so it runs before the
    // destructors of everything the program set up so far; the first run ends the process.
    std::atexit(onExit);
    state.phase = Phase::armed;
}

void ExitGuard::disarm() {
    auto expected = Phase::armed;
    guard().phase.compare_exchange_strong(expected, Phase::disarmed);
}

}  // namespace drav
