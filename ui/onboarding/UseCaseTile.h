#pragma once

#include <QAbstractButton>

#include "core/UseCase.h"
#include "ui/onboarding/FrameTicker.h"

namespace drav {

// One use case as a tile: its symbol, a check circle, its title and subtitle. A change of
// `selected` blends fill, stroke, icon colour and check over 0.15 s ease-out.
class UseCaseTile : public QAbstractButton {
public:
    static constexpr int minimumHeight = 110;

    UseCaseTile(UseCase useCase, bool selected, QWidget* parent = nullptr);

    UseCase useCase() const { return useCase_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool isAnimating() const { return blend_.isRunning(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    UseCase useCase_;
    bool selected_;
    double selection_;  // 0 unselected, 1 selected; between while blending
    double blendFrom_ = 0;
    onboarding::FrameTicker blend_;
};

}  // namespace drav
