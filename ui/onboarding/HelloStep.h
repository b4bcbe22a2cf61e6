#pragma once

#include <QWidget>

#include "ui/onboarding/FrameTicker.h"

namespace drav {

// Step 0: the pulsing paw, the greeting and how long the setup takes. The paw pulses from the
// moment the step comes on screen until it leaves it.
class HelloStep : public QWidget {
public:
    explicit HelloStep(QWidget* parent = nullptr);

    bool isPulsing() const { return pulse_.isRunning(); }
    double pawScale() const { return pawScale_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Paw;

    Paw* paw_;
    double pawScale_ = 1.0;
    onboarding::FrameTicker pulse_;
};

}  // namespace drav
