/*
 * Turns the soft edge of a blurred disc into the colour stops of a radial gradient, sampled evenly
 * from the centre to the glow's extent.
 */
#include "hud/Glow.h"

#include <algorithm>
#include <cmath>

namespace drav {

double glowExtent(double diameter, double blurRadius) {
    return diameter / 2 + 3 * blurRadius;
}

QRadialGradient glowGradient(const QColor& color, double diameter, double blurRadius) {
    const double radius = diameter / 2;
    const double extent = glowExtent(diameter, blurRadius);
    QRadialGradient gradient(QPointF(0, 0), extent);
    constexpr int stops = 24;
    // Both ends are included, so 24 steps set 25 stops. Coverage is 0.5 at the disc's edge and
    // about 0.001 at the last stop.
    for (int i = 0; i <= stops; ++i) {
        const double r = extent * i / stops;
        // A blurred edge: the share of the disc the blur kernel sees at distance r.
        const double coverage = blurRadius > 0
                                    ? 0.5 * std::erfc((r - radius) / (blurRadius * std::sqrt(2.0)))
                                    : (r <= radius ? 1.0 : 0.0);
        QColor stop = color;
        stop.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(coverage, 0.0, 1.0)));
        gradient.setColorAt(static_cast<double>(i) / stops, stop);
    }
    return gradient;
}

}  // namespace drav
