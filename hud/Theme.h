#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>

namespace drav {

// The palette every window shares: a very dark violet ground, coral as the accent, and pink and
// violet for gradients and glows (gradients run coral, pink, violet).
const QColor& themeBackground();
const QColor& themeCoral();
const QColor& themePink();
const QColor& themeViolet();
const QColor& themeHairline();  // white at 0.07: strokes, separators, faint card fills

// The fixed dark look of the floating views: white text, white at 0.55 for secondary text, the
// system orange, and the ultra-thin material as a translucent dark fill.
const QColor& primaryForeground();
const QColor& secondaryForeground();
const QColor& systemOrange();
// The other named system colours the windows use (sRGB of the dark appearance).
const QColor& systemGreen();
const QColor& systemBlue();
const QColor& systemPink();
const QColor& systemPurple();
const QColor& systemCyan();
const QColor& systemYellow();
const QColor& systemGray();
const QColor& systemRed();
QColor materialFill(bool translucent);
// The main window's translucent stand-in for the ultra-thin material (no blur behind it).
QColor themeGlassFill();
// White at `opacity`, the windows' secondary texts and faint fills.
QColor whiteAt(double opacity);
// The colour as a style sheet writes it: "rgba(r,g,b,alpha)".
QString styleSheetColor(const QColor& color);
// The system accent: the palette's highlight.
QColor systemAccent();

// The application's family at `pixelSize` (rounded to whole pixels) and `weight`.
QFont themeFont(double pixelSize, QFont::Weight weight = QFont::Normal);

// An amount in usage units as the user reads it: rounded to a whole number (halves away from
// zero), grouped as the locale groups digits (C and POSIX by thousands) with an ASCII space as
// the separator, then " ø". `locale` is an ICU locale name; empty means the current one. A
// non-finite amount reads "0 ø".
std::string formatCredits(double amount, const std::string& locale = {});

}  // namespace drav
