/*
 * Decides when a stored picture is stale and makes an empty one in device pixels: 76 × 76 at ratio
 * 2 holds 152 × 152.
 */
#include "ui/main/CachedPicture.h"

#include <QPaintDevice>

namespace drav {
namespace {

qreal pixelRatio(const QPainter& painter) {
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

}  // namespace

bool CachedPicture::needsPainting(const QPainter& painter, QSize size) const {
    return pixmap_.isNull() || pixmap_.devicePixelRatio() != pixelRatio(painter) ||
           pixmap_.deviceIndependentSize().toSize() != size;
}

QPixmap& CachedPicture::blank(const QPainter& painter, QSize size) {
    const qreal ratio = pixelRatio(painter);
    pixmap_ = QPixmap(size * ratio);
    pixmap_.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it is cleared before anything translucent is painted
    // on it.
    pixmap_.fill(Qt::transparent);
    return pixmap_;
}

}  // namespace drav
