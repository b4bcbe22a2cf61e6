/*
 * Computes eased progress by solving a cubic Bézier numerically, and builds a repeating pulse on
 * top of it. The functions keep no state, so the same input gives the same result.
 */
#include "ui/onboarding/Easing.h"

#include <algorithm>
#include <cmath>

namespace drav::onboarding {
namespace {

// y of the Bézier (0,0) (x1,y1) (x2,y2) (1,1) at the given x, found by bisection on t.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
    x = std::clamp(x, 0.0, 1.0);
    const auto coordinate = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double low = 0, high = 1, t = x;
    // Works because x grows with t when both control x values lie in [0, 1]. Thirty halvings leave
    // t within about 1e-9.
    for (int i = 0; i < 30; ++i) {
        t = (low + high) / 2;
        if (coordinate(x1, x2, t) < x)
            low = t;
        else
            high = t;
    }
    return coordinate(y1, y2, t);
}

}  // namespace

double easeInOut(double x) {
    return cubicBezier(0.42, 0, 0.58, 1, x);
}

double easeOut(double x) {
    return cubicBezier(0, 0, 0.58, 1, x);
}

double pawPulseScale(double seconds) {
    constexpr double half = 1.4;
    const double phase = std::fmod(std::max(seconds, 0.0), 2 * half);
    // Folds the 2.8 s cycle into a rise and a fall: at 2.1 s it is 2 - 1.5 = 0.5, a scale of 1.03.
    const double toward = phase < half ? phase / half : 2 - phase / half;
    return 1.0 + 0.06 * easeInOut(toward);
}

}  // namespace drav::onboarding
