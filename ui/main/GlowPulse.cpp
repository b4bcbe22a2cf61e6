#include "ui/main/GlowPulse.h"

#include <algorithm>
#include <cmath>

namespace drav::glowPulse {
namespace {

double easeInOutCubic(double progress) {
    return progress < 0.5 ? 4 * progress * progress * progress
                          : 1 - std::pow(-2 * progress + 2, 3) / 2;
}

// Well under the shortest stay of a frame (about 20 ms where the breath is fastest).
constexpr double searchStep = 0.002;

}  // namespace

double scaleAt(double seconds) {
    const double phase = std::fmod(std::max(seconds, 0.0), periodSeconds) / (periodSeconds / 2);
    const double rise = phase < 1 ? easeInOutCubic(phase) : 1 - easeInOutCubic(phase - 1);
    return 1 + (largestScale - 1) * rise;
}

int frameAt(double seconds) {
    const double rise = (scaleAt(seconds) - 1) / (largestScale - 1);
    return std::clamp(static_cast<int>(std::lround(rise * (frameCount - 1))), 0, frameCount - 1);
}

double scaleOfFrame(int frame) {
    return 1 + (largestScale - 1) * std::clamp(frame, 0, frameCount - 1) / (frameCount - 1);
}

double nextChange(double seconds, double shortestGap) {
    const int shown = frameAt(seconds);
    double at = seconds + std::max(shortestGap, searchStep);
    // Every frame changes within one breath; the bound only guards against a bad curve.
    for (const double end = at + periodSeconds; at < end; at += searchStep) {
        if (frameAt(at) != shown) return at;
    }
    return at;
}

}  // namespace drav::glowPulse
