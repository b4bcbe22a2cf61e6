#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <array>
#include <chrono>

#include "base/MainQueue.h"
#include "core/AppState.h"
#include "ui/main/CachedPicture.h"
#include "ui/main/GlowPulse.h"

class QPainter;

namespace drav {

class Halo;
class MainView;

// The round record button of the bottom bar: a breathing glow, a gradient disc and the
// microphone, the stop square or a spinner, following the recording state. A press toggles the
// recording through the view. The button takes the glow's 76 × 76 in its layout; the blurred
// glow and the disc's shadow reach past it without taking room. The breathing glow is a handful
// of cached pictures, and only the glow's square is repainted, when its picture changes and at
// most at the display's rate; nothing ticks while the button is not on screen.
class BigMicButton : public QAbstractButton {
public:
    // How far the glow and the shadow reach past the button on every side.
    static constexpr int glowReach = 14;

    BigMicButton(MainView& view, QWidget* parent = nullptr);
    ~BigMicButton() override;

    // Reads the recording state again.
    void refresh();
    // While the window is fully covered by others the glow holds still, as while hidden.
    void setCovered(bool covered);
    double pulseScale() const { return glowPulse::scaleOfFrame(pulseFrame_); }
    bool isPulsing() const { return pulseTimer_.isScheduled(); }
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
    double pulseSeconds() const;
    void showPulseFrame();
    void startPulse();
    void holdPulse();

    MainView& view_;
    AppState::RecordingState state_;
    // Where the breathing stands: its start, or how far it had come when the button was hidden.
    std::chrono::steady_clock::time_point pulseStart_;
    double pulseHeldAt_ = 0;
    int pulseFrame_ = 0;
    bool covered_ = false;
    platform::Timer pulseTimer_;
    QVariantAnimation spin_;
    QPointer<Halo> glow_;
    // What changes only with the state: each frame of the glow with the disc's shadow over it,
    // and the disc with its symbol.
    std::array<CachedPicture, glowPulse::frameCount> glowFrames_;
    CachedPicture disc_;
};

}  // namespace drav
