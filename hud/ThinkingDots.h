#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace drav {

// Three dots bouncing one after the other beside the processing cat.
class ThinkingDots {
public:
    explicit ThinkingDots(QColor accent) : accent_(accent) {}

    static QSizeF size();
    // `seconds`: the frame's time since 1970.
    void paint(QPainter& painter, QPointF topLeft, double seconds) const;

private:
    QColor accent_;
};

}  // namespace drav
