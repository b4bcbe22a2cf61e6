#pragma once

#include <array>
#include <string>
#include <string_view>

namespace drav {

// What the HUD draws, computed without a toolkit: sizes in logical pixels, times in seconds.

// Which cat the pill shows; the two modes differ in accent, bars, dots and blink pace.
enum class CatPillMode { recording, processing };

namespace hud {

inline constexpr double facePadding = 8;  // around every face, inside the panel
inline constexpr double tipLift = 28;     // the panel's distance from the bottom with a tip
inline constexpr double restingLift = 6;  // ... and without one

inline constexpr double handleWidth = 110;  // the idle handle's hit area
inline constexpr double handleHeight = 28;
inline constexpr double handleCapsuleWidth = 80;
inline constexpr double handleCapsuleHeight = 4;

inline constexpr double eyeWidth = 5;
inline constexpr double eyeOpenHeight = 7;
inline constexpr double eyeClosedHeight = 1.5;
inline constexpr double barWidth = 3;
inline constexpr double barSpacing = 3;
inline constexpr double faceSpacing = 8;  // eye, bar group, eye
inline constexpr double faceHorizontalPadding = 14;
inline constexpr double faceVerticalPadding = 8;
inline constexpr double earWidth = 14;
inline constexpr double earHeight = 12;
inline constexpr double earRowHeight = 14;
inline constexpr double earSpacing = 70;
inline constexpr double earOverlap = 3;  // the ears reach 3 into the face
inline constexpr double dotSize = 4;
inline constexpr double dotSpacing = 3;
inline constexpr double dotsBottomPadding = 4;
inline constexpr double catRowSpacing = 6;  // cat, dots
inline constexpr double pillSpacing = 4;    // slow line, cat row

inline constexpr double purrCycle = 1.4;
inline constexpr double dotsCycle = 0.9;
inline constexpr double blinkWaitRecording = 3.5;
inline constexpr double blinkWaitProcessing = 1.2;
inline constexpr double blinkHold = 0.14;
inline constexpr double blinkEase = 0.12;
inline constexpr double levelPollInterval = 0.06;
inline constexpr double hoverSpringResponse = 0.32;
inline constexpr double hoverSpringDamping = 0.82;
// The hover card's fade counts as settled after this long (the spring is within 1 % by then).
inline constexpr double hoverSpringSettle = 0.6;

inline constexpr int errorCharacterLimit = 50;

}  // namespace hud

// The level in dBFS as every HUD view reads it: (level + 60) / 60 clamped to 0...1. A level that
// is not a number counts as nothing measured.
double normalisedLevel(float level);

// Bar heights of the cat's face, left to right.
std::array<double, 5> recordingBarHeights(float level);
std::array<double, 5> processingBarHeights(double phase);

// The purr wave's position in its 1.4 s cycle (0...1) at `seconds` since 1970.
double purrPhase(double seconds);

// One dot of the thinking dots at `seconds`: its wave value, how far it is lifted, its opacity.
struct ThinkingDot {
    double s;
    double lift;
    double opacity;
};
std::array<ThinkingDot, 3> thinkingDots(double seconds);

// The cat's face: 16 over the taller of the eyes and the tallest bar, 81 wide.
double catFaceWidth();
double catFaceHeight(double eyeHeight, double tallestBar);
// Ears over the face; the row adds the dots when processing.
double catWidth();
double catHeight(double faceHeight);
double catRowWidth(CatPillMode mode);
// The tallest face a mode can show: recording follows the level given, processing reaches 20.
double tallestBar(CatPillMode mode, float level);

// CSS-style ease-in-out (control points 0.42, 0 and 0.58, 1) of a progress 0...1.
double easeInOut(double progress);
// A repeating animation with autoreverse: 0 at the start, 1 after `period`, 0 again after two.
double autoreversedEaseInOut(double seconds, double period);

// A damped spring's way from 0 to 1, `seconds` after it was let go: `response` is the period of
// the undamped spring, `dampingFraction` below 1 overshoots a little.
double springProgress(double seconds, double response, double dampingFraction);

// The animated paw badge of side `size`: the glow behind it, the badge and its paw symbol.
struct PawMetrics {
    double glow;
    double badge;
    double symbol;
    double cornerRadius;
};
PawMetrics animatedPawMetrics(double size);
// Where the paw is `seconds` after it appeared: lifted 0...8 over 3.0 s, the glow breathing
// between opacity 0.25 and 0.45 and scale 0.9 and 1.1 over 2.5 s.
struct PawFrame {
    double lift;
    double glowOpacity;
    double glowScale;
};
PawFrame animatedPawFrame(double seconds);

// The error badge's one line: line breaks and tabs become spaces; 51 characters or more keep
// their first 50 and "…".
std::string errorPillText(std::string_view message);

struct IntPoint {
    int x = 0;
    int y = 0;
    bool operator==(const IntPoint&) const = default;
};
struct IntSize {
    int width = 0;
    int height = 0;
    bool operator==(const IntSize&) const = default;
};
struct IntRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int bottom() const { return y + height; }  // one past the last row
    bool operator==(const IntRect&) const = default;
};

// The panel's top-left corner: centred in the available area (rounded down), 28 above its bottom
// with a tip pending, else 6.
IntPoint hudPosition(const IntRect& available, const IntSize& panel, bool tipPending);
// The top-left corner that keeps the bottom centre of `frame` for a panel of `size`.
IntPoint keepingBottomCentre(const IntRect& frame, const IntSize& size);

}  // namespace drav
