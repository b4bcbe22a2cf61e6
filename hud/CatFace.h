#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include "hud/HudGeometry.h"

class QPainter;

namespace drav {

// The cat's face: a glass capsule with two eyes and five bars between them. Recording bars follow
// the level; processing bars run a wave through the purr phase.
class CatFace {
public:
    CatFace(CatPillMode mode, float level, QColor accent, double purrPhase, double eyeHeight,
            QColor material);

    QSizeF size() const;
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    std::array<double, 5> bars_;
    QColor accent_;
    double eyeHeight_;
    QColor material_;
};

}  // namespace drav
