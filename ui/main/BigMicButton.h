#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include "core/AppState.h"

namespace drav {

class MainView;

// The round record button of the bottom bar: a breathing glow, a gradient disc and the
// microphone, the stop square or a spinner, following the recording state. A press toggles the
// recording through the view.
class BigMicButton : public QAbstractButton {
public:
    BigMicButton(MainView& view, QWidget* parent = nullptr);

    // Reads the recording state again.
    void refresh();
    double pulseScale() const { return pulse_.currentValue().toDouble(); }
    bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override { return {120, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    MainView& view_;
    AppState::RecordingState state_;
    QVariantAnimation pulse_;
    QVariantAnimation spin_;
};

}  // namespace drav
