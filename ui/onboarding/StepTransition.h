#pragma once

#include <QPixmap>
#include <QWidget>

namespace drav {

// Where the two steps stand `progress` (0 to 1, before easing) into a change of step: the
// leaving one moves out towards the leading edge and fades, the entering one moves in from the
// trailing edge and fades in. Offsets are in pixels of a content `width`.
struct StepTransitionFrame {
    double leavingOffset;
    double leavingOpacity;
    double enteringOffset;
    double enteringOpacity;
};
StepTransitionFrame stepTransitionFrame(double progress, double width);

// Paints a change of step over the content area from pictures of both steps. It draws only:
// the steps underneath are already the new ones.
class StepTransition : public QWidget {
public:
    static constexpr double duration = 0.25;

    explicit StepTransition(QWidget* parent = nullptr);

    void setPictures(QPixmap leaving, QPixmap entering);
    void setProgress(double progress);
    double progress() const { return progress_; }
    // One frame as the widget shows it.
    void paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap leaving_;
    QPixmap entering_;
    double progress_ = 0;
};

}  // namespace drav
