#pragma once

namespace drav::glowPulse {

// The record button's breathing glow: its scale goes from 1.0 to 1.2 in 1.4 s and back in 1.4 s,
// eased in and out each way, for as long as the button is on screen. The glow's solid core moves
// only a few pixels, so the breath is shown as a few still frames and the glow is repainted only
// when the frame changes, instead of at every tick of an animation clock.
constexpr double periodSeconds = 2.8;
constexpr double largestScale = 1.2;
constexpr int frameCount = 13;  // frame 0 is scale 1.0, the last is 1.2

// The continuous scale `seconds` into the breathing.
double scaleAt(double seconds);
// The frame shown at `seconds`, 0 to frameCount - 1.
int frameAt(double seconds);
double scaleOfFrame(int frame);
// The first time after `seconds`, and at least `shortestGap` after it, at which the frame is not
// the one shown at `seconds`.
double nextChange(double seconds, double shortestGap);

}  // namespace drav::glowPulse
