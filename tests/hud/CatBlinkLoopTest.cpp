#include <gtest/gtest.h>

#include "hud/CatBlinkLoop.h"
#include "platform/fake/FakePlatform.h"

namespace drav {
namespace {

TEST(CatBlinkLoop, BlinksAfterTheModesWaitForFourteenHundredthsAndEasesTheEyes) {
    platform::FakePlatform fp;
    const struct {
        CatPillMode mode;
        double wait;
    } cases[] = {{CatPillMode::processing, 1.2}, {CatPillMode::recording, 3.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        CatBlinkLoop loop;
        int changes = 0;
        loop.start(c.mode, [&] { ++changes; });
        auto eyes = [&] { return loop.eyeHeight(fp.clock().monotonicNow()); };
        EXPECT_EQ(eyes(), 7);
        fp.queue().advance(c.wait - 0.01);
        EXPECT_FALSE(loop.blink());
        fp.queue().advance(0.01);
        ASSERT_TRUE(loop.blink());
        EXPECT_EQ(changes, 1);
        const double closedAt = fp.queue().now();
        // Virtual time may land a hair past the due time: compare with the time since.
        auto sinceClosing = [&] { return fp.queue().now() - closedAt; };
        fp.queue().advance(0.06 - sinceClosing());
        EXPECT_NEAR(eyes(), (7 + 1.5) / 2, 1e-6);
        fp.queue().advance(0.065);
        EXPECT_EQ(eyes(), 1.5);
        EXPECT_TRUE(loop.blink());
        fp.queue().advance(0.02);  // 0.145 s after closing
        EXPECT_FALSE(loop.blink());
        EXPECT_EQ(changes, 2);
        fp.queue().advance(0.125);
        EXPECT_EQ(eyes(), 7);
        // And again after the same wait: the loop repeats with no random element.
        fp.queue().advance(c.wait - 0.13 - 0.01);
        EXPECT_FALSE(loop.blink());
        fp.queue().advance(0.02);
        EXPECT_TRUE(loop.blink());
        EXPECT_EQ(changes, 3);
    }
}

TEST(CatBlinkLoop, StartingAgainBeginsAFreshWaitAndStopEndsIt) {
    platform::FakePlatform fp;
    CatBlinkLoop loop;
    int changes = 0;
    loop.start(CatPillMode::recording, [&] { ++changes; });
    // A render every 0.06 s restarts the loop: the recording cat never reaches its 3.5 s.
    for (int i = 0; i < 100; ++i) {
        fp.queue().advance(0.06);
        loop.start(CatPillMode::recording, [&] { ++changes; });
    }
    EXPECT_EQ(changes, 0);
    loop.stop();
    fp.queue().advance(10);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(fp.queue().hasPendingTasks());
}

}  // namespace
}  // namespace drav
