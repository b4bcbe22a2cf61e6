/*
 * Composes the cat from its ears, face, dots and optional slow line. The constructor reserves room
 * for the tallest face, and layout() places the parts inside that room for whichever face size it
 * is given. shape() passes it the tallest face and paint() the current one, so both share one set
 * of positions.
 */
#include "hud/CatPill.h"

#include <QPainter>
#include <algorithm>

#include "hud/CatEar.h"
#include "hud/CatFace.h"
#include "hud/Shapes.h"
#include "hud/Theme.h"
#include "hud/ThinkingDots.h"

namespace drav {

QColor CatPill::recordingAccent() {
    return themeCoral();
}

QColor CatPill::processingAccent() {
    return QColor::fromRgbF(0.65f, 0.55f, 0.95f);
}

CatPill::CatPill(CatPillMode mode, float level, bool slow, QColor material)
    : mode_(mode), level_(level), material_(material) {
    // Slowness shows only while processing; a recording pill ignores the flag and keeps its plain
    // size.
    if (mode == CatPillMode::processing && slow)
        slowLine_.emplace("tortoise.fill", "сервера перегружены");
    const double tallestFace = catFaceHeight(hud::eyeOpenHeight, tallestBar(mode, level));
    rowHeight_ = catHeight(tallestFace);
    double width = catRowWidth(mode);
    double height = rowHeight_;
    if (slowLine_) {
        // The slow line may be wider than the cat's row. The pill takes the wider of the two, and
        // layout() centres both in it.
        width = std::max(width, slowLine_->size().width());
        height += slowLine_->size().height() + hud::pillSpacing;
    }
    size_ = QSizeF(width, height);
}

QColor CatPill::accent() const {
    return mode_ == CatPillMode::recording ? recordingAccent() : processingAccent();
}

CatPill::Layout CatPill::layout(QPointF topLeft, const QSizeF& face) const {
    using namespace hud;
    Layout result;
    double rowTop = topLeft.y();
    if (slowLine_) {
        result.badge =
            QPointF(topLeft.x() + (size_.width() - slowLine_->size().width()) / 2, rowTop);
        rowTop += slowLine_->size().height() + pillSpacing;
    }
    const double rowLeft = topLeft.x() + (size_.width() - catRowWidth(mode_)) / 2;
    const double rowMiddle = rowTop + rowHeight_ / 2;
    // The cat is centred in the fixed row, so it grows and shrinks evenly about the middle. With a
    // row 40 high and a cat of 30, its top lies 5 below the row's top, and the ears move with the
    // face.
    const double catTop = rowMiddle - catHeight(face.height()) / 2;
    const double catLeft = rowLeft;
    result.ears = QPointF(catLeft + (catWidth() - (2 * earWidth + earSpacing)) / 2,
                          catTop + (earRowHeight - earHeight) / 2);
    // The face starts earOverlap above the end of the ear row, so it meets the ears without a gap.
    result.face =
        QPointF(catLeft + (catWidth() - face.width()) / 2, catTop + earRowHeight - earOverlap);
    // The dots, padded 4 below, sit centred beside the cat.
    const QSizeF dots = ThinkingDots::size();
    // Centring the dots together with their bottom padding of 4 lifts them 2 above the row's
    // middle.
    result.dots = QPointF(catLeft + catWidth() + catRowSpacing,
                          rowMiddle - (dots.height() + dotsBottomPadding) / 2);
    return result;
}

QPainterPath CatPill::shape(QPointF topLeft) const {
    using namespace hud;
    // Open eyes and the tallest bar, as in the constructor, so the outline doesn't change as the
    // cat blinks or its bars move.
    const QSizeF face(catFaceWidth(), catFaceHeight(eyeOpenHeight, tallestBar(mode_, level_)));
    const Layout at = layout(topLeft, face);
    QPainterPath path = capsulePath(QRectF(at.face, face));
    path.addPath(trianglePath(QRectF(at.ears, QSizeF(earWidth, earHeight))));
    path.addPath(trianglePath(
        QRectF(at.ears + QPointF(earWidth + earSpacing, 0), QSizeF(earWidth, earHeight))));
    if (mode_ == CatPillMode::processing) {
        const QSizeF dots = ThinkingDots::size();
        // Reaches one dotSize above and one below the dots' top edge, so dots that rise by up to
        // their own size stay inside the outline.
        path.addRect(QRectF(at.dots - QPointF(0, dotSize), QSizeF(dots.width(), 2 * dotSize)));
    }
    if (slowLine_) path.addPath(slowLine_->shape(at.badge));
    return path;
}

void CatPill::paint(QPainter& painter, QPointF topLeft, double seconds, double eyeHeight) const {
    using namespace hud;
    const CatFace face(mode_, level_, accent(), purrPhase(seconds), eyeHeight, material_);
    // Uses this frame's face size, since the bars and a blink can make it shorter than the
    // reserved one.
    const Layout at = layout(topLeft, face.size());
    if (slowLine_) slowLine_->paint(painter, at.badge);
    const CatEar ear(accent());
    ear.paint(painter, at.ears);
    ear.paint(painter, at.ears + QPointF(earWidth + earSpacing, 0));
    // Painted after the ears, so the capsule and its outline lie over the ears' lower edge where
    // they overlap.
    face.paint(painter, at.face);
    if (mode_ == CatPillMode::processing)
        ThinkingDots(processingAccent()).paint(painter, at.dots, seconds);
}

}  // namespace drav
