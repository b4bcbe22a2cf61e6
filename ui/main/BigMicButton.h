#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>

#include "core/AppState.h"
#include "ui/main/CachedPicture.h"

class QPainter;

namespace drav {

class Halo;
class MainView;

// The round record button of the bottom bar: a breathing glow, a gradient disc and the
// microphone, the stop square or a spinner, following the recording state. A press toggles the
// recording through the view. The button takes the glow's 76 × 76 in its layout; the blurred
// glow and the disc's shadow reach past it without taking room.
class BigMicButton : public QAbstractButton {
public:
    // How far the glow and the shadow reach past the button on every side.
    static constexpr int glowReach = 14;

    BigMicButton(MainView& view, QWidget* parent = nullptr);
    ~BigMicButton() override;

    // Reads the recording state again.
    void refresh();
    double pulseScale() const { return pulse_.currentValue().toDouble(); }
    bool isPulsing() const { return pulse_.state() == QAbstractAnimation::Running; }
    // The spinner's turn in degrees, while it spins.
    double spinnerAngle() const { return spin_.currentValue().toDouble(); }
    bool isSpinning() const { return spin_.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override { return {76, 76}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintGlow(QPainter& painter, const QRectF& button);

    MainView& view_;
    AppState::RecordingState state_;
    QVariantAnimation pulse_;
    QVariantAnimation spin_;
    QPointer<Halo> glow_;
    // What changes only with the state: the shadow, over the breathing glow, and the disc with
    // its symbol.
    CachedPicture shadow_;
    CachedPicture disc_;
};

}  // namespace drav
