#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ui/main/GlowPulse.h"

namespace drav::glowPulse {
namespace {

TEST(GlowPulse, BreathesFromOneToOnePointTwoAndBackEveryPeriod) {
    const struct {
        double seconds;
        double scale;
    } cases[] = {{0, 1.0},   {0.7, 1.1}, {1.4, 1.2}, {2.1, 1.1},
                 {2.8, 1.0}, {4.2, 1.2}, {-1, 1.0},  {2.8 * 1000 + 1.4, 1.2}};
    for (const auto& c : cases) {
        EXPECT_NEAR(scaleAt(c.seconds), c.scale, 1e-9) << c.seconds << " s";
    }
    // Eased: slow at both ends of each way.
    EXPECT_LT(scaleAt(0.1) - 1, 0.2 * 0.1 / 1.4);
    EXPECT_GT(scaleAt(1.3), 1.2 - 0.2 * 0.1 / 1.4);
}

// Stepping from change to change as the button does, over several breaths: every frame is
// reached, each change moves one frame, none comes sooner than the display's frame, and a breath
// costs a few dozen repaints instead of one per display frame.
TEST(GlowPulse, ChangesOneFrameAtATimeAndNoFasterThanTheDisplay) {
    for (const double gap : {1.0 / 60, 1.0 / 144, 1.0 / 30}) {
        int changes = 0;
        int largestJump = 0;
        double shortestStay = 1;
        bool reached[frameCount] = {};
        double at = 0;
        int frame = frameAt(at);
        for (;;) {
            const double next = nextChange(at, gap);
            if (next > 4 * periodSeconds) break;
            shortestStay = std::min(shortestStay, next - at);
            const int shown = frameAt(next);
            ASSERT_NE(shown, frame) << "a change at " << next << " s shows the same frame";
            largestJump = std::max(largestJump, std::abs(shown - frame));
            reached[shown] = true;
            frame = shown;
            at = next;
            ++changes;
        }
        EXPECT_GE(shortestStay, gap - 1e-9) << "gap " << gap;
        EXPECT_EQ(std::count(std::begin(reached), std::end(reached), true), frameCount);
        EXPECT_EQ(largestJump, 1) << "gap " << gap;
        EXPECT_EQ(changes, 4 * 2 * (frameCount - 1)) << "gap " << gap;
    }
}

TEST(GlowPulse, FramesSpanTheScaleEvenly) {
    EXPECT_DOUBLE_EQ(scaleOfFrame(0), 1.0);
    EXPECT_DOUBLE_EQ(scaleOfFrame(frameCount - 1), largestScale);
    EXPECT_DOUBLE_EQ(scaleOfFrame(frameCount + 5), largestScale);
    EXPECT_DOUBLE_EQ(scaleOfFrame(-3), 1.0);
    for (const double seconds : {0.3, 0.9, 1.9, 2.5}) {
        EXPECT_NEAR(scaleOfFrame(frameAt(seconds)), scaleAt(seconds),
                    (largestScale - 1) / (frameCount - 1) / 2 + 1e-9);
    }
}

}  // namespace
}  // namespace drav::glowPulse
