#pragma once

#include <QColor>
#include <QRadialGradient>

namespace drav {

// A disc of `diameter` filled with `color` as a Gaussian blur of `blurRadius` would leave it: a
// radial gradient around (0, 0) reaching three blur radii past the edge. Paint it with the
// painter translated to the disc's centre.
QRadialGradient glowGradient(const QColor& color, double diameter, double blurRadius);
// How far the glow reaches from its centre.
double glowExtent(double diameter, double blurRadius);

}  // namespace drav
