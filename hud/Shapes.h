#pragma once

#include <QPainterPath>
#include <QRectF>

namespace drav {

// A rectangle with fully rounded ends.
inline QPainterPath capsulePath(const QRectF& rect) {
    QPainterPath path;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

inline QPainterPath roundedRectPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The rectangle a stroke of `width` inside the edge of `rect` follows.
inline QRectF insetForInnerStroke(const QRectF& rect, double width) {
    return rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
}

}  // namespace drav
