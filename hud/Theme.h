#pragma once

#include <QColor>
#include <QFont>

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
QColor materialFill(bool translucent);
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
