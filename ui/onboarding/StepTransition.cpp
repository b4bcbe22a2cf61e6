/*
 * Draws a step change as two pictures sliding side by side while they cross-fade. setProgress()
 * stores the raw progress and schedules a repaint; paint() turns it into offsets and opacities
 * through stepTransitionFrame().
 */
#include "ui/onboarding/StepTransition.h"

#include <QPainter>

#include "ui/onboarding/Easing.h"
#include "ui/onboarding/OnboardingLook.h"

namespace drav {

StepTransitionFrame stepTransitionFrame(double progress, double width) {
    const double eased = onboarding::easeInOut(progress);
    // The offsets differ by exactly one width, so the pictures stay edge to edge: eased 0.25 at
    // width 620 gives -155 and 465, with opacities 0.75 and 0.25.
    return {-eased * width, 1 - eased, (1 - eased) * width, eased};
}

StepTransition::StepTransition(QWidget* parent) : QWidget(parent) {}

void StepTransition::setPictures(QPixmap leaving, QPixmap entering) {
    leaving_ = std::move(leaving);
    entering_ = std::move(entering);
}

void StepTransition::setProgress(double progress) {
    progress_ = progress;
    update();
}

void StepTransition::paint(QPainter& painter) const {
    painter.fillRect(rect(), onboarding::windowBackground());
    const auto frame = stepTransitionFrame(progress_, width());
    painter.setOpacity(frame.leavingOpacity);
    painter.drawPixmap(QPointF(frame.leavingOffset, 0), leaving_);
    painter.setOpacity(frame.enteringOpacity);
    painter.drawPixmap(QPointF(frame.enteringOffset, 0), entering_);
    // The painter may be the caller's own, so it gets full opacity back.
    painter.setOpacity(1);
}

void StepTransition::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter);
}

}  // namespace drav
