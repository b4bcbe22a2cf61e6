#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace drav {

// A closed path from the middle of the top edge to the bottom-right and bottom-left corners.
QPainterPath trianglePath(const QRectF& rect);

// One of the cat's ears: a 14×12 triangle in the accent.
class CatEar {
public:
    explicit CatEar(QColor color) : color_(color) {}

    void paint(QPainter& painter, QPointF topLeft) const;

private:
    QColor color_;
};

}  // namespace drav
