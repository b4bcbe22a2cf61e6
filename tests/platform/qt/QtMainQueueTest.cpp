/*
 * Runs QtMainQueue on the Qt event loop and checks the order, threading, nesting, cancelling and
 * lifetime of its tasks. Queued work waits until the loop turns, so the tests queue first and then
 * pump events with spinUntil. Handles from after() and every() are kept in locals, because
 * destroying one cancels its timer.
 */
#include "platform/qt/QtMainQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/qt/QtTestApplication.h"

namespace drav::platform {
namespace {

using namespace std::chrono_literals;

// Runs the Qt loop until `done` holds or a second of real time passes.
bool spinUntil(const std::function<bool()>& done) {
    // Tests the condition before the clock, so one that already holds returns true without
    // processing events. Time is checked between passes, so a long task can overrun the limit.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class QtMainQueueTest : public testing::Test {
protected:
    void SetUp() override { test::ensureQtApplication(); }
};

TEST_F(QtMainQueueTest, RunsPostsInOrderAndDelaysByDueTimeThenOrder) {
    QtMainQueue queue;
    std::vector<std::string> ran;
    // The longest delay is requested first, so running timers in creation order would fail the
    // comparison.
    auto late = queue.after(30ms, [&] { ran.push_back("after 30 ms"); });
    auto sameA = queue.after(10ms, [&] { ran.push_back("after 10 ms, first"); });
    auto sameB = queue.after(10ms, [&] { ran.push_back("after 10 ms, second"); });
    queue.post([&] { ran.push_back("post 1"); });
    queue.post([&] {
        ran.push_back("post 2");
        queue.post([&] { ran.push_back("posted by post 2"); });
    });
    // Due before the 10 ms timers. If cancelling failed, its entry would show up in the list
    // compared below.
    auto cancelled = queue.after(5ms, [&] { ran.push_back("cancelled"); });
    cancelled.cancel();

    ASSERT_TRUE(spinUntil([&] { return ran.size() == 6; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"post 1", "post 2", "posted by post 2",
                                             "after 10 ms, first", "after 10 ms, second",
                                             "after 30 ms"}));
    EXPECT_TRUE(queue.isMainThread());
}

TEST_F(QtMainQueueTest, PostsFromWorkersKeepEachWorkersOrder) {
    QtMainQueue queue;
    std::vector<int> first, second;
    std::atomic<int> count{0};
    // Workers just post. The vectors are filled by the tasks on the main thread, so they need no
    // lock.
    auto work = [&](std::vector<int>& into) {
        EXPECT_FALSE(queue.isMainThread());
        for (int i = 0; i < 200; ++i)
            queue.post([&into, &count, i] {
                into.push_back(i);
                ++count;
            });
    };
    std::thread a(work, std::ref(first)), b(work, std::ref(second));
    a.join();
    b.join();
    ASSERT_TRUE(spinUntil([&] { return count == 400; }));
    // Order is checked per worker, as the two workers' posts may interleave freely.
    for (const auto* list : {&first, &second}) {
        ASSERT_EQ(list->size(), 200u);
        for (int i = 0; i < 200; ++i) EXPECT_EQ((*list)[i], i);
    }
}

TEST_F(QtMainQueueTest, TasksRunInsideAModalLoopStartedByATask) {
    QtMainQueue queue;
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("outer begins");
        QEventLoop modal;
        queue.post([&] { ran.push_back("inside the modal loop"); });
        // The handle lives in the outer task, which stays suspended in exec() until this timer
        // quits the loop.
        auto closing = queue.after(20ms, [&] {
            ran.push_back("timer inside the modal loop");
            modal.quit();
        });
        modal.exec();
        ran.push_back("outer ends");
    });
    // Queued before the outer task starts, so it precedes the post made inside that task, yet it
    // runs within the modal loop.
    queue.post([&] { ran.push_back("posted before the modal loop"); });

    ASSERT_TRUE(spinUntil([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"outer begins", "posted before the modal loop",
                                             "inside the modal loop",
                                             "timer inside the modal loop", "outer ends"}));
}

TEST_F(QtMainQueueTest, RepeatsUntilCancelledAndATimerDestroyedNeverFires) {
    QtMainQueue queue;
    int ticks = 0;
    bool dropped = false;
    // The callback cancels its own timer through this variable, which is already assigned when the
    // first tick arrives, since no event runs before spinUntil.
    platform::Timer every = queue.every(5ms, [&] {
        if (++ticks == 3) every.cancel();
    });
    { auto gone = queue.after(1ms, [&] { dropped = true; }); }
    bool later = false;
    // At 40 ms there is room for several more 5 ms ticks, so a failed cancel would push the count
    // past 3.
    auto marker = queue.after(40ms, [&] { later = true; });
    ASSERT_TRUE(spinUntil([&] { return later; }));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(dropped);
}

TEST_F(QtMainQueueTest, PostsAfterTheQueueIsGoneAreDropped) {
    bool ran = false;
    {
        // The queue is destroyed before the loop turns, so its pending task must not run when
        // events are processed afterwards.
        QtMainQueue queue;
        queue.post([&] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace drav::platform
