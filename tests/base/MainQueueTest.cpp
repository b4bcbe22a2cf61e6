/*
 * Exercises two main queues: one driven by virtual time, the other a real run loop. In the
 * virtual-time tests work waits until the test pumps the queue with runUntilIdle, advance or
 * runUntil, so callbacks are scheduled first and exact order and times asserted afterwards.
 * Callbacks record into locals captured by reference, and the timer handles are kept in locals
 * because a destroyed handle cancels its timer.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/RunLoopMainQueue.h"
#include "platform/fake/FakePlatform.h"

namespace drav::platform {
namespace {

TEST(ManualMainQueue, RunsPostsInOrderAndTimersOnlyWhenDue) {
    FakePlatform fake;
    auto& queue = fake.queue();
    std::vector<std::string> order;
    // Scheduled before the one-second timer, so the expected order shows that due time decides,
    // not the order of scheduling.
    auto late = queue.after(std::chrono::seconds(2), [&] { order.push_back("2s"); });
    auto early = queue.after(std::chrono::seconds(1), [&] { order.push_back("1s"); });
    queue.post([&] { order.push_back("a"); });
    queue.post([&] { order.push_back("b"); });

    queue.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    queue.advance(0.999);
    EXPECT_EQ(order.size(), 2u);
    queue.advance(0.001);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "1s"}));
    queue.advance(5);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "1s", "2s"}));
}

TEST(ManualMainQueue, TimerCancelledByCallOrDestructionNeverRuns) {
    FakePlatform fake;
    int runs = 0;
    auto cancelled = fake.queue().after(std::chrono::seconds(1), [&] { ++runs; });
    cancelled.cancel();
    { auto dropped = fake.queue().after(std::chrono::seconds(1), [&] { ++runs; }); }
    // Adds 10 instead of 1 so the total tells the callbacks apart: 11 or 12 would mean a cancelled
    // timer ran.
    fake.queue().postAfter(std::chrono::seconds(1), [&] { runs += 10; });
    fake.queue().advance(2);
    EXPECT_EQ(runs, 10);
}

TEST(ManualMainQueue, RepeatingTimerRunsOncePerIntervalUntilCancelled) {
    FakePlatform fake;
    int ticks = 0;
    auto timer = fake.queue().every(std::chrono::milliseconds(60), [&] { ++ticks; });
    // Ticks fall at 0.06, 0.12 and so on to 0.60, which makes ten; the extra 0.01 keeps the tenth
    // clear of floating-point rounding.
    fake.queue().advance(0.61);
    EXPECT_EQ(ticks, 10);
    timer.cancel();
    fake.queue().advance(1);
    EXPECT_EQ(ticks, 10);
}

TEST(ManualMainQueue, VirtualTimeMovesTheClockAndTimersSeeTheirOwnDueTime) {
    FakePlatform fake;
    const auto start = fake.clock().now();
    std::chrono::duration<double> seenAt{};
    auto timer = fake.queue().after(std::chrono::seconds(3),
                                     [&] { seenAt = fake.clock().now() - start; });
    fake.queue().advance(10);
    EXPECT_DOUBLE_EQ(seenAt.count(), 3.0);
    EXPECT_DOUBLE_EQ(std::chrono::duration<double>(fake.clock().now() - start).count(), 10.0);
}

TEST(ManualMainQueue, TimerScheduledByATimerRunsWithinTheSameAdvance) {
    FakePlatform fake;
    std::vector<double> times;
    // Lives outside the callback: a handle local to it would be destroyed on return, cancelling
    // the second timer before it was due.
    Timer second;
    auto first = fake.queue().after(std::chrono::seconds(1), [&] {
        times.push_back(fake.queue().now());
        second = fake.queue().after(std::chrono::seconds(1),
                                    [&] { times.push_back(fake.queue().now()); });
    });
    fake.queue().advance(5);
    EXPECT_EQ(times, (std::vector<double>{1.0, 2.0}));
}

TEST(ManualMainQueue, RunUntilWaitsForPostsFromOtherThreads) {
    FakePlatform fake;
    bool delivered = false;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fake.queue().post([&] { delivered = true; });
    });
    EXPECT_TRUE(fake.queue().runUntil([&] { return delivered; }));
    worker.join();
}

TEST(RunLoopMainQueue, RunsPostsFromWorkersAndTimersOnTheLoopThreadUntilQuit) {
    RunLoopMainQueue queue;
    std::vector<std::string> order;
    std::thread worker([&] { queue.post([&] { order.push_back("posted"); }); });
    // The delay leaves the worker time to post first, and quit() inside the callback is what lets
    // run() return.
    auto timer = queue.after(std::chrono::milliseconds(30), [&] {
        EXPECT_TRUE(queue.isMainThread());
        order.push_back("timer");
        queue.quit();
    });
    queue.run();
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "timer"}));
}

}  // namespace
}  // namespace drav::platform
