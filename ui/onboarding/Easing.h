#pragma once

namespace drav::onboarding {

// The timing curves of the wizard's animations, as cubic Béziers from (0,0) to (1,1):
// ease-in-out (0.42, 0, 0.58, 1) and ease-out (0, 0, 0.58, 1). `x` is clamped to [0, 1].
double easeInOut(double x);
double easeOut(double x);

// The paw's pulse `seconds` after it started: 1.0 → 1.06 over 1.4 s ease-in-out, then back,
// for ever.
double pawPulseScale(double seconds);

}  // namespace drav::onboarding
