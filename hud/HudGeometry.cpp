/*
 * Computes the HUD's sizes, animation values, error text and window positions from arguments and
 * fixed measures alone. No function reads a clock or keeps state, so the same time or level gives
 * the same frame. Levels pass through normalisedLevel before they become bar heights, and the
 * tallest bar in turn sets the face's height. The repeating motions share one eased back-and-forth
 * curve.
 */
#include "hud/HudGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/Text.h"

namespace drav {

namespace {

constexpr std::array<double, 5> recordingWeights{0.55, 0.8, 1.0, 0.8, 0.55};
// The middle weight must stay the largest, as tallestBar takes it for the processing maximum.
constexpr std::array<double, 5> processingWeights{0.6, 0.85, 1.0, 0.85, 0.6};
constexpr double twoPi = 2 * std::numbers::pi;

// Rounds down below zero too, where integer division would round towards zero: -3 over 2 gives -2.
double floorDivide(int numerator, int denominator) {
    return std::floor(static_cast<double>(numerator) / denominator);
}

}  // namespace

double normalisedLevel(float level) {
    // Infinities count as 0 too; NaN would pass through the clamp.
    if (!std::isfinite(level)) return 0;
    return std::clamp((static_cast<double>(level) + 60) / 60, 0.0, 1.0);
}

// Silence leaves each bar at 4; at 0 dBFS the middle one reaches 4 + 18 = 22 and the outer ones
// 13.9.
std::array<double, 5> recordingBarHeights(float level) {
    const double normalised = normalisedLevel(level);
    std::array<double, 5> heights{};
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = 4 + recordingWeights[i] * 18 * normalised;
    return heights;
}

std::array<double, 5> processingBarHeights(double phase) {
    std::array<double, 5> heights{};
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // Each bar runs 0.22 of a cycle ahead of its left neighbour; a whole-number change of
        // phase changes nothing, so the wrap from 1 to 0 is seamless.
        const double wave = (std::sin(twoPi * (0.22 * static_cast<double>(i) + phase)) + 1) / 2;
        heights[i] = 6 + processingWeights[i] * 14 * wave;
    }
    return heights;
}

double purrPhase(double seconds) {
    // fmod keeps the sign of its input: -0.35 s gives -0.25, which becomes 0.75.
    const double phase = std::fmod(seconds, hud::purrCycle) / hud::purrCycle;
    return phase < 0 ? phase + 1 : phase;
}

std::array<ThinkingDot, 3> thinkingDots(double seconds) {
    std::array<ThinkingDot, 3> dots{};
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const double s =
            (std::sin(twoPi * (seconds / hud::dotsCycle + 0.2 * static_cast<double>(i))) + 1) / 2;
        dots[i] = {s, 4 * s, 0.45 + 0.55 * s};
    }
    return dots;
}

double catFaceWidth() {
    using namespace hud;
    const double bars = 5 * barWidth + 4 * barSpacing;
    return 2 * faceHorizontalPadding + 2 * eyeWidth + 2 * faceSpacing + bars;
}

double catFaceHeight(double eyeHeight, double tallestBar) {
    return 2 * hud::faceVerticalPadding + std::max(eyeHeight, tallestBar);
}

double catWidth() {
    // The ears are the wider part: 2 * 14 + 70 = 98 against the face's 81.
    return std::max(2 * hud::earWidth + hud::earSpacing, catFaceWidth());
}

double catHeight(double faceHeight) {
    return hud::earRowHeight - hud::earOverlap + faceHeight;
}

double catRowWidth(CatPillMode mode) {
    using namespace hud;
    if (mode == CatPillMode::recording) return catWidth();
    return catWidth() + catRowSpacing + 3 * dotSize + 2 * dotSpacing;
}

double tallestBar(CatPillMode mode, float level) {
    // The wave never exceeds 1, so this bound of 20 holds for the whole cycle, whatever the level.
    if (mode == CatPillMode::processing) return 6 + processingWeights[2] * 14;
    const auto bars = recordingBarHeights(level);
    return *std::max_element(bars.begin(), bars.end());
}

double easeInOut(double progress) {
    // Written as a negation so that NaN also returns 0.
    if (!(progress > 0)) return 0;
    if (progress >= 1) return 1;
    const double p = progress;
    // x(t) of the curve is monotonic: bisection finds t, then y(t) is the eased value.
    auto bezier = [](double t, double c1, double c2) {
        const double u = 1 - t;
        return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
    };
    double low = 0, high = 1, t = p;
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (bezier(t, 0.42, 0.58) < p)
            low = t;
        else
            high = t;
    }
    return bezier(t, 0.0, 1.0);
}

double autoreversedEaseInOut(double seconds, double period) {
    if (!(seconds > 0) || !(period > 0)) return 0;
    // With a period of 3, second 4 gives 1.33, which runs back as progress 0.67.
    const double cycle = std::fmod(seconds, 2 * period) / period;  // 0...2
    return easeInOut(cycle <= 1 ? cycle : 2 - cycle);
}

double springProgress(double seconds, double response, double dampingFraction) {
    if (!(seconds > 0)) return 0;
    const double omega = twoPi / response;
    // Kept below 1 because the damped frequency is a divisor further down and would be 0 at 1.
    const double zeta = std::clamp(dampingFraction, 0.0, 0.999);
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) +
                        zeta * omega / damped * std::sin(damped * seconds));
}

PawMetrics animatedPawMetrics(double size) {
    return {size * 1.6, size, size * 0.5, size * 0.25};
}

// Lift and glow turn at different paces, so the combined motion repeats only every 30 s.
PawFrame animatedPawFrame(double seconds) {
    const double floatProgress = autoreversedEaseInOut(seconds, 3.0);
    const double glowProgress = autoreversedEaseInOut(seconds, 2.5);
    return {8 * floatProgress, 0.25 + 0.2 * glowProgress, 0.9 + 0.2 * glowProgress};
}

std::string errorPillText(std::string_view message) {
    std::string line(message);
    // CR LF becomes one space, like any other single break.
    std::string::size_type at = 0;
    while ((at = line.find("\r\n", at)) != std::string::npos) line.replace(at, 2, " ");
    for (const char* breakChar : {"\r", "\n", "\t", "\v", "\f", "\u0085", "\u2028", "\u2029"}) {
        const std::string_view needle(breakChar);
        at = 0;
        while ((at = line.find(needle, at)) != std::string::npos) {
            // The whole needle is replaced, as some of these breaks take several bytes in the
            // string.
            line.replace(at, needle.size(), " ");
            ++at;
        }
    }
    // Counted after the replacements, so a CR LF pair uses up one character of the limit.
    if (platform::characterCount(line) <= hud::errorCharacterLimit) return line;
    return platform::firstCharacters(line, hud::errorCharacterLimit) + "…";
}

IntPoint hudPosition(const IntRect& available, const IntSize& panel, bool tipPending) {
    const int lift = static_cast<int>(tipPending ? hud::tipLift : hud::restingLift);
    return {available.x + static_cast<int>(floorDivide(available.width - panel.width, 2)),
            available.bottom() - panel.height - lift};
}

// Rounding down makes chained calls creep left: 126 to 97 wide moves x by 14, and back by -15.
// Repeated fits should start from one fixed frame.
IntPoint keepingBottomCentre(const IntRect& frame, const IntSize& size) {
    return {frame.x + static_cast<int>(floorDivide(frame.width - size.width, 2)),
            frame.bottom() - size.height};
}

}  // namespace drav
