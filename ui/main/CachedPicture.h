#pragma once

#include <QPainter>
#include <QPixmap>

namespace drav {

// A drawing that seldom changes (a card's glass, a capsule with its glow), painted once into a
// pixmap at the device's pixel ratio and copied on every repaint after, until its size changes
// or its owner invalidates it. Large antialiased shapes cost far more to fill and stroke than to
// copy: the raster engine hands every tall fill to its thread pool.
class CachedPicture {
public:
    // Draws the picture of `size` at `topLeft`, painting it through `paint` first when it is
    // new, invalidated, or was painted at another size or pixel ratio.
    template <class Paint>
    void draw(QPainter& painter, QPoint topLeft, QSize size, Paint&& paint) {
        if (size.isEmpty()) return;
        if (needsPainting(painter, size)) {
            QPainter picture(&blank(painter, size));
            picture.setRenderHint(QPainter::Antialiasing);
            paint(picture);
        }
        painter.drawPixmap(topLeft, pixmap_);
    }

    void invalidate() { pixmap_ = QPixmap(); }

private:
    bool needsPainting(const QPainter& painter, QSize size) const;
    QPixmap& blank(const QPainter& painter, QSize size);

    QPixmap pixmap_;
};

}  // namespace drav
