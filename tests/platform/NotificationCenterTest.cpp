/*
 * Drives NotificationCenter through a main queue the test empties by hand. A post from the test's
 * own thread reaches observers before it returns, while one from a worker waits until the queue is
 * run. An observer stays registered only while its Connection is held, so the tests keep each
 * returned Connection in a local.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/NotificationCenter.h"
#include "platform/fake/ManualMainQueue.h"

namespace drav::platform {
namespace {

using Notification = NotificationCenter::Notification;

TEST(NotificationCenter, PostOnTheMainThreadCallsObserversOfThatNameInOrderBeforeReturning) {
    ManualMainQueue queue;
    NotificationCenter center(queue);
    std::vector<std::string> calls;
    auto first =
        center.addObserver("GlobalShortcuts_shortcutByNameDidChange", [&](const Notification& n) {
            calls.push_back("first " + std::any_cast<std::string>(n.userInfo.at("name")));
        });
    auto other = center.addObserver("TessikHotkeyModeChanged",
                                    [&](const Notification&) { calls.push_back("other"); });
    auto second =
        center.addObserver("GlobalShortcuts_shortcutByNameDidChange",
                           [&](const Notification& n) { calls.push_back("second " + n.name); });

    center.post("GlobalShortcuts_shortcutByNameDidChange",
                {{"name", std::string("tessikRecordAlternative")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"first tessikRecordAlternative",
                                               "second GlobalShortcuts_shortcutByNameDidChange"}));

    // Two identical posts must give two calls, so repeated names are not merged. The posts also
    // omit the user info.
    calls.clear();
    center.post("TessikHotkeyModeChanged");
    center.post("TessikHotkeyModeChanged");
    EXPECT_EQ(calls, (std::vector<std::string>{"other", "other"}));
}

TEST(NotificationCenter, DroppedObserversAreNotCalledEvenWithinTheSamePost) {
    ManualMainQueue queue;
    NotificationCenter center(queue);
    std::vector<std::string> calls;
    // Declared ahead of the observers because the first callback captures both by reference and
    // assigns to them during the post.
    Connection later;
    Connection added;
    auto first = center.addObserver("n", [&](const Notification&) {
        calls.push_back("first");
        // This observer was registered when the post began, yet dropping it here must still keep
        // it from being called.
        later.disconnect();
        // An observer added during a post misses that post and gets the next one, hence "first"
        // alone and then "added".
        added = center.addObserver("n", [&](const Notification&) { calls.push_back("added"); });
    });
    later = center.addObserver("n", [&](const Notification&) { calls.push_back("later"); });
    auto dropped = center.addObserver("n", [&](const Notification&) { calls.push_back("gone"); });
    // Overwriting the held Connection with an empty one drops its observer, just as disconnect()
    // does.
    dropped = Connection();

    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    calls.clear();
    first.disconnect();
    center.post("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"added"}));
}

TEST(NotificationCenter, PostFromAWorkerRunsObserversOnTheMainQueue) {
    ManualMainQueue queue;
    NotificationCenter center(queue);
    std::vector<std::thread::id> threads;
    auto observer = center.addObserver("TessikHotkeyModeChanged", [&](const Notification&) {
        threads.push_back(std::this_thread::get_id());
    });
    // Joining first means the post has returned before the check, so an empty list shows deferral
    // and not a slow thread.
    std::thread([&] { center.post("TessikHotkeyModeChanged"); }).join();
    EXPECT_TRUE(threads.empty());
    queue.runUntilIdle();
    EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST(NotificationCenter, APostStillQueuedWhenTheCenterIsGoneDoesNothing) {
    ManualMainQueue queue;
    int calls = 0;
    // Lives outside the block so that it is disconnected after the center is destroyed, which must
    // be harmless.
    Connection outlivesTheCenter;
    {
        NotificationCenter center(queue);
        outlivesTheCenter = center.addObserver("n", [&](const Notification&) { ++calls; });
        std::thread([&] { center.post("n"); }).join();
    }
    queue.runUntilIdle();
    EXPECT_EQ(calls, 0);
    outlivesTheCenter.disconnect();
}

}  // namespace
}  // namespace drav::platform
