/*
 * Pins the arithmetic behind the HUD with worked numbers: bar heights, animation curves, cat and
 * paw sizes, error text and panel position. Most functions take a level, a time or a size and
 * return plain values, so the tests need no window or clock. The last test sets fields on a
 * HUDView and checks which face, state key and slow line follow from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hud/HUDView.h"
#include "hud/HudGeometry.h"

namespace drav {
namespace {

using RecordingState = AppState::RecordingState;

// Names the bar that is off; the tolerance of 0.005 suits expected values given to two decimals.
void expectHeights(const std::array<double, 5>& actual, const std::array<double, 5>& expected) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "bar " << i);
        EXPECT_NEAR(actual[i], expected[i], 0.005);
    }
}

TEST(HudGeometry, RecordingBarsFollowTheLevel) {
    // Levels are held between -60 and 0 dB, and the bars grow linearly in between. At -30 dB the
    // middle bar is halfway from 4 to 22, which is 13, and the outer ones halfway from 4 to 13.9,
    // which is 8.95.
    const struct {
        float level;
        std::array<double, 5> heights;
    } cases[] = {
        {-60, {4, 4, 4, 4, 4}},
        {-90, {4, 4, 4, 4, 4}},
        {-160, {4, 4, 4, 4, 4}},
        {-30, {8.95, 11.2, 13, 11.2, 8.95}},
        {0, {13.9, 18.4, 22, 18.4, 13.9}},
        {6, {13.9, 18.4, 22, 18.4, 13.9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " dB");
        expectHeights(recordingBarHeights(c.level), c.heights);
    }
}

TEST(HudGeometry, NonFiniteLevelCountsAsNothingMeasuredInsteadOfPoisoningTheBars) {
    // Positive infinity is not treated as very loud: 6 dB gives full bars, but infinity gives
    // resting ones, like NaN.
    for (const float level :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(normalisedLevel(level), 0);
        expectHeights(recordingBarHeights(level), {4, 4, 4, 4, 4});
        EXPECT_EQ(catFaceHeight(hud::eyeOpenHeight, tallestBar(CatPillMode::recording, level)), 23);
    }
}

TEST(HudGeometry, ProcessingBarsRunAWave) {
    expectHeights(processingBarHeights(0), {10.2, 17.79, 15.58, 6.93, 7.32});
    // A full purr cycle later the wave is where it started; the phase comes from wall time.
    EXPECT_NEAR(purrPhase(1.4 * 1000 + 0.35), 0.25, 1e-9);
    // Whole cycles of 1.4 s are taken off and the rest is divided by 1.4, so 1400.35 s leaves 0.35
    // and a phase of 0.25. A time the size of a Unix timestamp has to work too.
    EXPECT_NEAR(purrPhase(1768478400.0), std::fmod(1768478400.0, 1.4) / 1.4, 1e-9);
    for (double phase = 0; phase < 1; phase += 0.05)
        for (const double height : processingBarHeights(phase)) {
            EXPECT_GE(height, 6);
            EXPECT_LE(height, 20);
        }
}

TEST(HudGeometry, ThinkingDotsBounceOneAfterAnother) {
    const auto dots = thinkingDots(0);
    EXPECT_NEAR(dots[0].s, 0.5, 1e-9);
    EXPECT_NEAR(dots[0].lift, 2, 1e-9);
    EXPECT_NEAR(dots[0].opacity, 0.725, 1e-9);
    // At the same moment the other two dots are at different sizes, so each dot runs at its own
    // offset within the cycle.
    EXPECT_NEAR(dots[1].s, 0.9755, 1e-4);
    EXPECT_NEAR(dots[2].s, 0.7939, 1e-4);
    // One cycle every 0.9 s.
    EXPECT_NEAR(thinkingDots(0.9)[1].s, dots[1].s, 1e-9);
}

TEST(HudGeometry, CatSizes) {
    EXPECT_EQ(catFaceWidth(), 81);
    EXPECT_EQ(catFaceHeight(hud::eyeOpenHeight, tallestBar(CatPillMode::recording, -60)), 23);
    // From silence to 0 dB the tallest bar grows by 18, from 4 to 22, but the face only by 15,
    // from 23 to 38. At silence something other than the bar therefore sets the height.
    EXPECT_EQ(catFaceHeight(hud::eyeOpenHeight, tallestBar(CatPillMode::recording, 0)), 38);
    // The silent level makes no difference while processing. The face is 2 lower than at 0 dB,
    // just as the wave's ceiling of 20 is 2 below the loudest bar of 22.
    EXPECT_EQ(catFaceHeight(hud::eyeOpenHeight, tallestBar(CatPillMode::processing, -60)), 36);
    EXPECT_EQ(catWidth(), 98);
    EXPECT_EQ(catRowWidth(CatPillMode::recording), 98);
    // The row is 24 wider while processing; HudPanelTest sees 138 for it, these 122 plus 8 of
    // padding on each side.
    EXPECT_EQ(catRowWidth(CatPillMode::processing), 98 + 24);
    // Ears 14 high reach 3 into the face.
    EXPECT_EQ(catHeight(23), 34);
}

TEST(HudGeometry, AnimatedPawOfFortyHasItsGlowBadgeAndSymbol) {
    const auto paw = animatedPawMetrics(40);
    EXPECT_EQ(paw.glow, 64);
    EXPECT_EQ(paw.badge, 40);
    EXPECT_EQ(paw.symbol, 20);
    EXPECT_EQ(paw.cornerRadius, 10);
}

// The lift takes 3 s each way and the glow 2.5 s, so the two drift apart instead of moving in
// step.
TEST(HudGeometry, AnimatedPawBobsAndBreathesAtTwoPeriods) {
    const auto start = animatedPawFrame(0);
    EXPECT_EQ(start.lift, 0);
    EXPECT_EQ(start.glowOpacity, 0.25);
    EXPECT_EQ(start.glowScale, 0.9);
    EXPECT_NEAR(animatedPawFrame(3.0).lift, 8, 1e-9);  // up after 3 s
    EXPECT_NEAR(animatedPawFrame(6.0).lift, 0, 1e-9);  // and back after 6 s
    EXPECT_NEAR(animatedPawFrame(2.5).glowOpacity, 0.45, 1e-9);
    EXPECT_NEAR(animatedPawFrame(2.5).glowScale, 1.1, 1e-9);
    EXPECT_NEAR(animatedPawFrame(1.5).lift, 4, 1e-6);  // ease-in-out is symmetric
    // A linear rise would reach exactly 0.8 after 0.3 s, a tenth of the way, so staying below that
    // shows the slow start.
    EXPECT_LT(animatedPawFrame(0.3).lift, 8 * 0.1);    // and slow at the start
}

TEST(HudGeometry, EaseInOutIsTheStandardCurve) {
    EXPECT_EQ(easeInOut(0), 0);
    EXPECT_NEAR(easeInOut(1), 1, 1e-9);
    EXPECT_NEAR(easeInOut(0.5), 0.5, 1e-9);
    // The tolerance is tight enough to tell this curve from similar ones: a cosine ease would give
    // 0.146 here and 3t² - 2t³ would give 0.156.
    EXPECT_NEAR(easeInOut(0.25), 0.1291, 1e-3);
    EXPECT_NEAR(easeInOut(0.25) + easeInOut(0.75), 1, 1e-9);
}

TEST(HudGeometry, HoverSpringSettlesQuicklyWithASmallOvershoot) {
    auto spring = [](double t) {
        return springProgress(t, hud::hoverSpringResponse, hud::hoverSpringDamping);
    };
    EXPECT_EQ(spring(0), 0);
    // Within 1 % of the target at the settle time, so ending the animation there causes no visible
    // jump.
    EXPECT_NEAR(spring(hud::hoverSpringSettle), 1, 0.01);
    double peak = 0;
    // Steps of 5 ms over 2 s find the peak by sampling. For a damping ratio of 0.82 theory gives
    // an overshoot of about 1.1 %, which lies inside the bounds below.
    for (double t = 0; t < 2; t += 0.005) peak = std::max(peak, spring(t));
    EXPECT_GT(peak, 1);      // under-damped: it overshoots
    EXPECT_LT(peak, 1.015);  // by about 1 % at 0.82
    EXPECT_GT(spring(0.1), 0.3);
}

TEST(HudGeometry, ErrorTextIsCutAfterFiftyCharacters) {
    const std::string fifty(50, 'a');
    // Exactly fifty characters pass unchanged; the ellipsis comes after the fifty that are kept,
    // so a cut text shows 51.
    EXPECT_EQ(errorPillText(fifty), fifty);
    EXPECT_EQ(errorPillText(fifty + "b"), fifty + "…");
    // Characters as users count them: Cyrillic and a flag are one each.
    std::string cyrillic;
    // Each of these letters takes two bytes in UTF-8, so a limit counted in bytes would cut this
    // text at half its length.
    for (int i = 0; i < 50; ++i) cyrillic += "ж";
    EXPECT_EQ(errorPillText(cyrillic), cyrillic);
    EXPECT_EQ(errorPillText(cyrillic + "🇷🇺"), cyrillic + "…");
    std::string flags;
    for (int i = 0; i < 51; ++i) flags += "🇷🇺";
    // A flag is two code points and 8 bytes, so fifty flags are 400 bytes. Counting code points
    // would keep only 25 of them.
    EXPECT_EQ(errorPillText(flags), flags.substr(0, 50 * std::string("🇷🇺").size()) + "…");
}

TEST(HudGeometry, LineBreaksAndTabsInAnErrorShowAsSpacesSoTheBadgeStaysOneLine) {
    // A carriage return with its line feed becomes one space, not two.
    EXPECT_EQ(errorPillText("Сервер:\nнет ответа\r\n(503)\tповтори"),
              "Сервер: нет ответа (503) повтори");
    EXPECT_EQ(errorPillText("a\u2028b\rc"), "a b c");
}

TEST(HudGeometry, PanelSitsAtTheBottomCentreOfTheAvailableArea) {
    // The panel is centred across the available area with its bottom edge 6 above the area's, or
    // 28 with a tip: (1280 - 126) / 2 = 577 and 800 - 6 - 44 = 750. Halves round down, also below
    // zero: (100 - 127) / 2 = -13.5 becomes -14, where truncation would give -13.
    const struct {
        IntRect available;
        IntSize panel;
        bool tip;
        IntPoint expected;
        const char* what;
    } cases[] = {
        {{0, 0, 1280, 800}, {126, 44}, false, {577, 750}, "idle"},
        {{0, 0, 1280, 800}, {126, 44}, true, {577, 728}, "with a tip"},
        {{0, 28, 1280, 772}, {126, 44}, false, {577, 750}, "a top panel"},
        {{0, 0, 1280, 760}, {126, 44}, false, {577, 710}, "a bottom panel"},
        {{64, 0, 1216, 800}, {126, 44}, false, {609, 750}, "a left dock"},
        {{1280, 0, 1920, 1080}, {127, 44}, false, {2176, 1030}, "a second screen, odd width"},
        {{0, 0, 100, 800}, {127, 44}, false, {-14, 750}, "wider than the screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hudPosition(c.available, c.panel, c.tip), c.expected);
    }
}

TEST(HudGeometry, AGrowingPanelKeepsItsBottomCentre) {
    // The centre is 577 + 63 = 640 and the bottom 750 + 44 = 794; the new size gives 640 - 80 =
    // 560 and 794 - 52 = 742. Shrinking again must return to the starting point.
    EXPECT_EQ(keepingBottomCentre({577, 750, 126, 44}, {160, 52}), (IntPoint{560, 742}));
    EXPECT_EQ(keepingBottomCentre({560, 742, 160, 52}, {126, 44}), (IntPoint{577, 750}));
}

TEST(HUDView, ChoosesTheFaceByStateAndTheTipOnlyWhileIdle) {
    const NudgeContent tip{"sparkles", "Dravik ждёт", "Нажми FN", "FN"};
    // The key follows the kind of state, not the face or the message: a recording with a notice
    // shows the error pill yet keeps key 1, and two different errors share key 3. The slow line
    // needs the processing state as well as the slow flag.
    const struct {
        RecordingState state;
        bool withTip;
        bool slow;
        HUDView::Face face;
        int key;
        bool slowLine;
    } cases[] = {
        {RecordingState::idle(), false, false, HUDView::Face::idleHandle, 0, false},
        {RecordingState::idle(), true, true, HUDView::Face::nudgeCard, 0, false},
        {RecordingState::recording(), true, true, HUDView::Face::catRecording, 1, false},
        // The microphone stopped: the recording goes on with its notice on show.
        {RecordingState::recording("Микрофон отключился"), false, false, HUDView::Face::errorPill,
         1, false},
        {RecordingState::processing(), true, false, HUDView::Face::catProcessing, 2, false},
        {RecordingState::processing(), false, true, HUDView::Face::catProcessing, 2, true},
        {RecordingState::error("Нет сети"), true, true, HUDView::Face::errorPill, 3, false},
        {RecordingState::error("Другая"), false, false, HUDView::Face::errorPill, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.description() + (c.withTip ? " with a tip" : ""));
        // A new view for each case, so no tip or flag carries over from the one before.
        HUDView view;
        view.state = c.state;
        view.slowProcessing = c.slow;
        if (c.withTip) view.nudge = tip;
        EXPECT_EQ(view.face(), c.face);
        EXPECT_EQ(view.stateKey(), c.key);
        EXPECT_EQ(view.showsSlowLine(), c.slowLine);
    }
}

}  // namespace
}  // namespace drav
