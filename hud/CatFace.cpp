/*
 * Draws one frame of the face from values fixed at construction: the mode picks the formula for
 * the bar heights, and size() derives the capsule from them and the eye height. paint() then lays
 * eye, bars and eye from left to right around one middle line.
 */
#include "hud/CatFace.h"

#include <QPainter>
#include <algorithm>

#include "hud/Shapes.h"

namespace drav {

namespace {

constexpr double outlineWidth = 1.2;

}  // namespace

CatFace::CatFace(CatPillMode mode, float level, QColor accent, double purrPhase, double eyeHeight,
                 QColor material)
    : bars_(mode == CatPillMode::recording ? recordingBarHeights(level)
                                           : processingBarHeights(purrPhase)),
      accent_(accent),
      eyeHeight_(eyeHeight),
      material_(material) {}

QSizeF CatFace::size() const {
    // Only the height varies between frames, with the eyes and the tallest bar, so a caller that
    // needs a steady size must reserve room for the largest face.
    return QSizeF(catFaceWidth(),
                  catFaceHeight(eyeHeight_, *std::max_element(bars_.begin(), bars_.end())));
}

void CatFace::paint(QPainter& painter, QPointF topLeft) const {
    using namespace hud;
    const QRectF face(topLeft, size());
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(material_);
    painter.drawPath(capsulePath(face));
    QColor outline = accent_;
    outline.setAlphaF(0.65f);
    // The stroke is centred on the capsule's edge, so 0.6 of its 1.2 width falls outside size().
    painter.setPen(QPen(outline, outlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsulePath(face));

    painter.setPen(Qt::NoPen);
    painter.setBrush(accent_);
    const double middle = face.center().y();
    double x = face.left() + faceHorizontalPadding;
    auto drawCapsule = [&](double width, double height) {
        painter.drawPath(capsulePath(QRectF(x, middle - height / 2, width, height)));
    };
    drawCapsule(eyeWidth, eyeHeight_);
    x += eyeWidth + faceSpacing;
    for (const double bar : bars_) {
        drawCapsule(barWidth, bar);
        x += barWidth + barSpacing;
    }
    // The loop has already added barSpacing after the last bar; this swaps it for the wider gap an
    // eye gets.
    x += faceSpacing - barSpacing;
    drawCapsule(eyeWidth, eyeHeight_);
    painter.restore();
}

}  // namespace drav
