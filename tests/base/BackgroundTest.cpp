/*
 * Runs background jobs, cancellation, time-outs and owner guards against a fake platform. A job
 * runs on a worker thread with a CancelToken and its completion is posted to the fake main queue,
 * so a test must pump that queue with runUntil() or advance() before it sees a result. Two clocks
 * are in play: sleepFor() inside a job waits in real time, while the 25 s time-outs and the
 * postAfter() delays elapse when advance() moves the queue's clock.
 */
#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <future>

#include "base/AppError.h"
#include "base/CancelToken.h"
#include "platform/FirstOf.h"
#include "base/Liveness.h"
#include "platform/fake/FakePlatform.h"

namespace drav::platform {
namespace {

using namespace std::chrono_literals;

TEST(Background, CompletionRunsOnTheMainQueueWithTheValueOrTheError) {
    FakePlatform fake;
    std::optional<int> value;
    std::string error;
    fake.background().run([](const CancelToken&) { return 42; },
                          [&](Result<int> r) {
                              EXPECT_TRUE(fake.queue().isMainThread());
                              value = r.value();
                          });
    // The explicit int is needed: a lambda whose body just throws would be deduced as returning
    // void. The exception arrives as the Result's error.
    fake.background().run([](const CancelToken&) -> int { throw TimeoutError(); },
                          [&](Result<int> r) { error = describe(r.error()); });
    ASSERT_TRUE(fake.queue().runUntil([&] { return value && !error.empty(); }));
    EXPECT_EQ(*value, 42);
    EXPECT_EQ(error, TimeoutError().description());
}

TEST(Background, HungJobsNeverDelayTheNextJob) {
    FakePlatform fake;
    // A second stop signal beside the pool's own token. Copies share one state, so the cancel() at
    // the end reaches the copy in every job.
    CancelToken release;
    std::atomic<int> hung{0};
    for (int i = 0; i < 6; ++i) {
        // A copy of the token: the jobs may still be waking up after the test body has ended.
        fake.background().submit([&hung, release](const CancelToken& token) {
            ++hung;
            while (!token.isCancelled() && !release.isCancelled()) release.sleepFor(1s);
        });
    }
    // Only once all six hold a worker does the quick job show that the pool grew for it.
    for (int waited = 0; hung.load() < 6 && waited < 200; ++waited)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(hung.load(), 6);
    bool quickDone = false;
    fake.background().run([](const CancelToken&) { return 1; },
                          [&](Result<int>) { quickDone = true; });
    EXPECT_TRUE(fake.queue().runUntil([&] { return quickDone; }, 2s));
    // Six blocked workers plus one for the quick job make at least seven.
    EXPECT_GE(fake.background().threadCount(), 7u);
    release.cancel();
}

TEST(Background, DestructionCancelsRunningJobs) {
    FakePlatform fake;
    std::promise<bool> sawCancel;
    {
        Background pool(fake.queue());
        std::promise<void> started;
        pool.submit([&](const CancelToken& token) {
            started.set_value();
            // sleepFor() returns false when cancelled, so the promise holds true if the pool's
            // destructor ended the sleep and not the 60 s.
            sawCancel.set_value(!token.sleepFor(60s));
        });
        // Without this wait the pool could be destroyed before the job had begun, leaving no
        // running job to cancel.
        started.get_future().wait();
    }
    EXPECT_TRUE(sawCancel.get_future().get());
}

TEST(Background, IdleWorkersEndAndTheirThreadsAreReused) {
    FakePlatform fake;
    Background pool(fake.queue(), 20ms);
    std::atomic<int> runs{0};
    pool.submit([&](const CancelToken&) { ++runs; });
    // Five times the 20 ms idle limit, which gives the first worker time to end before the second
    // job is submitted.
    std::this_thread::sleep_for(100ms);
    pool.submit([&](const CancelToken&) { ++runs; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs.load(), 2);
    EXPECT_LE(pool.threadCount(), 1u);
}

TEST(CancelToken, CancelWakesSleepersAndRunsCallbacksOnce) {
    CancelToken token;
    int callbacks = 0;
    auto registration = token.onCancel([&] { ++callbacks; });
    {
        // Dropped at the end of its block, before the cancel. Were it still registered, callbacks
        // would be 101 instead of 1.
        auto removed = token.onCancel([&] { callbacks += 100; });
    }
    auto sleeper = std::async(std::launch::async, [&] { return token.sleepFor(60s); });
    const auto start = std::chrono::steady_clock::now();
    token.cancel();
    token.cancel();
    EXPECT_FALSE(sleeper.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(callbacks, 1);
    // Registering on a token that is already cancelled runs the callback during the call, so the
    // count goes from 1 to 2.
    auto late = token.onCancel([&] { ++callbacks; });
    EXPECT_EQ(callbacks, 2);
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);
}

TEST(FirstOf, OperationWinsAndTheTimeOutNeverFires) {
    FakePlatform fake;
    std::vector<std::string> outcomes;
    firstOf([](const CancelToken&) { return std::string("text"); }, 25s,
            [&](Result<std::string> r) { outcomes.push_back(r.value()); });
    ASSERT_TRUE(fake.queue().runUntil([&] { return !outcomes.empty(); }));
    fake.queue().advance(30);
    EXPECT_EQ(outcomes, std::vector<std::string>{"text"});
}

TEST(FirstOf, TimeOutWinsCancelsTheOperationAndDropsItsLateResult) {
    FakePlatform fake;
    std::vector<std::string> outcomes;
    std::promise<void> started;
    std::atomic<bool> operationSawCancel{false};
    std::atomic<bool> operationReturned{false};
    firstOf(
        [&](const CancelToken& token) {
            started.set_value();
            operationSawCancel = !token.sleepFor(60s);
            operationReturned = true;
            return std::string("late");
        },
        25s,
        [&](Result<std::string> r) {
            try {
                outcomes.push_back(r.value());
            } catch (const TimeoutError&) {
                outcomes.push_back("timeout");
            }
        });
    started.get_future().wait();
    fake.queue().advance(24.9);
    EXPECT_TRUE(outcomes.empty());
    fake.queue().advance(0.1);
    EXPECT_EQ(outcomes, std::vector<std::string>{"timeout"});
    // The operation writes to locals of this test, so its last write has to be done before the
    // body ends.
    ASSERT_TRUE(fake.queue().runUntil([&] { return operationReturned.load(); }));
    fake.queue().runUntil([] { return false; }, 50ms);  // let the late completion arrive
    EXPECT_TRUE(operationSawCancel.load());
    EXPECT_EQ(outcomes, std::vector<std::string>{"timeout"});
}

TEST(Liveness, GuardedCallbackAfterItsOwnerIsGoneDoesNothing) {
    FakePlatform fake;
    int calls = 0;
    struct Owner {
        Liveness liveness;
    };
    auto owner = std::make_unique<Owner>();
    fake.queue().postAfter(1s, owner->liveness.guard([&] { ++calls; }));
    auto kept = std::make_unique<Owner>();
    fake.queue().postAfter(1s, kept->liveness.guard([&] { calls += 10; }));
    // Destroyed after its callback was queued but before it is due. If that callback still ran,
    // the sum would be 11.
    owner.reset();
    fake.queue().advance(2);
    EXPECT_EQ(calls, 10);
}

}  // namespace
}  // namespace drav::platform
