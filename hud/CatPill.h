#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <optional>

#include "hud/HudGeometry.h"
#include "hud/StatusBadge.h"

class QPainter;

namespace drav {

// The cat shown while a dictation is recorded or processed: ears over a face whose bars follow
// the level or ripple, thinking dots beside it while processing, and the orange slow line above
// it when the servers are slow.
class CatPill {
public:
    static QColor recordingAccent();   // the theme's coral
    static QColor processingAccent();  // lavender

    CatPill(CatPillMode mode, float level, bool slow, QColor material);

    // Room for the tallest face the mode can show, so the panel keeps its size between frames.
    QSizeF size() const { return size_; }
    // The outline of the room the cat can take: the tallest face, ears, dots and slow line.
    QPainterPath shape(QPointF topLeft) const;
    // `seconds`: the frame's time since 1970; `eyeHeight`: the blink's current height.
    void paint(QPainter& painter, QPointF topLeft, double seconds, double eyeHeight) const;

private:
    struct Layout {
        QPointF ears;
        QPointF face;
        QPointF dots;
        QPointF badge;
    };
    Layout layout(QPointF topLeft, const QSizeF& face) const;
    QColor accent() const;

    CatPillMode mode_;
    float level_;
    QColor material_;
    std::optional<StatusBadge> slowLine_;
    double rowHeight_ = 0;
    QSizeF size_;
};

}  // namespace drav
