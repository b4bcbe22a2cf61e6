/*
 * Drives the record button from two separate animations: a glow pulse that reschedules itself on
 * the main queue, and a spinner run by Qt. refresh() copies the recording state into state_, and
 * both paint methods read only that copy, so a change shows after the next refresh(). The glow is
 * painted by a Halo through a callback, the disc by the button itself. Showing, hiding and
 * covering the button start the pulse or hold it where it stands.
 */
#include "ui/main/BigMicButton.h"

#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <algorithm>

#include "base/Clock.h"
#include "hud/Theme.h"
#include "platform/Platform.h"
#include "ui/main/Halo.h"
#include "ui/main/MainView.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

// The display's frame time: the glow changes at most once per frame.
double frameSeconds(const QWidget& widget) {
    const QScreen* screen = widget.screen();
    const double rate = screen ? screen->refreshRate() : 0;
    // A missing screen or a rate of 1 or less counts as unknown and gives 1/60 s, which also
    // avoids dividing by zero. A 144 Hz display gives about 6.9 ms.
    return rate > 1 ? 1 / rate : 1.0 / 60;
}

}  // namespace

BigMicButton::BigMicButton(MainView& view, QWidget* parent) : QAbstractButton(parent), view_(view) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    glow_ =
        new Halo(*this, QMargins(glowReach, glowReach, glowReach, glowReach),
                 [this](QPainter& painter, const QRectF& button) { paintGlow(painter, button); });
    // One turn a second, repeated until stopped. Each tick repaints the button alone, not the
    // glow.
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] { view_.toggleRecording(); });
    // Sets the first look and tooltip. The button is not visible yet, so a spinner starts only
    // with the refresh in showEvent().
    refresh();
}

BigMicButton::~BigMicButton() {
    // The halo's callback uses this button, so it has to go first; the QPointer is null if it is
    // already gone.
    delete glow_.data();
}

void BigMicButton::refresh() {
    // Taken before state_ is overwritten, because the comparison below decides which pictures are
    // stale. Looks are compared and not states, so two states that look alike keep their pictures.
    const auto before = MainView::recordButtonLook(state_);
    state_ = view_.appState().recordingState().get();
    const auto look = MainView::recordButtonLook(state_);
    // The glow's colours depend on recording alone, whereas the disc also depends on the spinner
    // and the symbol.
    if (look.recording != before.recording) {
        for (auto& frame : glowFrames_) frame.invalidate();
    }
    if (look.recording != before.recording || look.spinner != before.spinner ||
        look.symbol != before.symbol) {
        disc_.invalidate();
    }
    setToolTip(QString::fromUtf8(look.help.data(), static_cast<qsizetype>(look.help.size())));
    if (look.spinner && isVisible()) {
        // A refresh in the middle of a turn leaves the running spinner alone.
        if (spin_.state() != QAbstractAnimation::Running) spin_.start();
    } else {
        spin_.stop();
    }
    update();
    if (glow_) glow_->update();
}

void BigMicButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    startPulse();
    refresh();
}

void BigMicButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    holdPulse();
    spin_.stop();
}

void BigMicButton::setCovered(bool covered) {
    // Remembered so that a show event while covered does not start the pulse. Uncovering a hidden
    // button starts nothing; its next show event does. The spinner is not affected.
    covered_ = covered;
    if (covered) {
        holdPulse();
    } else if (isVisible()) {
        startPulse();
    }
}

void BigMicButton::startPulse() {
    // The scheduled timer doubles as the mark of a running pulse, so a second start cannot create
    // a second chain of timers.
    if (covered_ || pulseTimer_.isScheduled()) return;
    // The start is moved back by the time already run, so the breathing resumes without a jump:
    // held at 1.2 s and resumed at clock time 10, it counts from 8.8.
    pulseStart_ = platform::clock().monotonicNow() -
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(pulseHeldAt_));
    showPulseFrame();
}

void BigMicButton::holdPulse() {
    // Only a running pulse is read. If the button is covered at 1.2 s and hidden 5 s later, a
    // second reading would give 6.2 and count the pause.
    if (pulseTimer_.isScheduled()) pulseHeldAt_ = pulseSeconds();
    pulseTimer_.cancel();
}

double BigMicButton::pulseSeconds() const {
    return std::chrono::duration<double>(platform::clock().monotonicNow() - pulseStart_).count();
}

void BigMicButton::showPulseFrame() {
    const double now = pulseSeconds();
    const int frame = glowPulse::frameAt(now);
    // The glow is repainted only when the picture number changes; the timer is set again either
    // way.
    if (frame != pulseFrame_) {
        pulseFrame_ = frame;
        if (glow_) glow_->update();
    }
    // Both times count from pulseStart_, so their difference is the delay. Each call plans just
    // the next one, and cancelling pulseTimer_ ends the chain.
    const double next = glowPulse::nextChange(now, frameSeconds(*this));
    pulseTimer_ = platform::mainQueue().after(platform::MainQueue::Duration(next - now),
                                              [this] { showPulseFrame(); });
}

void BigMicButton::paintGlow(QPainter& painter, const QRectF& button) {
    namespace wp = windowPaint;
    const auto look = MainView::recordButtonLook(state_);
    const QColor red = systemRed();
    const QPointF centre = button.center();
    const QColor glowColor =
        look.recording ? wp::withOpacity(red, 0.35) : wp::withOpacity(themeCoral(), 0.4);
    // The blurred glow and the disc's shadow fade out before the glow's reach ends, so the bar
    // never shows where they stop.
    const double reach = button.width() / 2 + glowReach;
    const auto blurred = [&](QPainter& target, const QPointF& at, double radius,
                             const QColor& color) {
        QRadialGradient gradient(at, reach);
        // Gradient stops must lie within 0 to 1, so a large pulse scale is capped. For the shadow,
        // 28 / 52 is about 0.54, and the colour stays full up to 0.6 of that, 16.8 from the
        // centre, then fades out at 52.
        const double solid = std::clamp(radius / reach, 0.0, 1.0);
        gradient.setColorAt(0, color);
        gradient.setColorAt(solid * 0.6, color);
        // Ends on the same colour at zero opacity, so the edge keeps its hue while fading.
        gradient.setColorAt(1, wp::withOpacity(color, 0));
        target.setPen(Qt::NoPen);
        target.setBrush(gradient);
        target.drawEllipse(at, reach, reach);
    };
    const QSize size = button.toAlignedRect()
                           .marginsAdded(QMargins(glowReach, glowReach, glowReach, glowReach))
                           .size();
    // Each step of the pulse has its own picture, painted when first needed. The picture is 76 + 2
    // × 14 = 104 on a side.
    glowFrames_[static_cast<std::size_t>(pulseFrame_)].draw(
        painter, {}, size, [&](QPainter& picture) {
            blurred(picture, centre, 38 * pulseScale(), glowColor);
            const QColor shadow =
                look.recording ? wp::withOpacity(red, 0.5) : wp::withOpacity(themeCoral(), 0.5);
            blurred(picture, centre + QPointF(0, 8), 28, shadow);
        });
}

void BigMicButton::paintEvent(QPaintEvent*) {
    namespace wp = windowPaint;
    const auto look = MainView::recordButtonLook(state_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    disc_.draw(painter, {}, size(), [&](QPainter& picture) {
        const QRectF disc(centre.x() - 28, centre.y() - 28, 56, 56);
        QLinearGradient fill = wp::themeGradient(disc);
        if (look.recording) {
            fill = QLinearGradient(disc.topLeft(), disc.bottomRight());
            fill.setColorAt(0, systemRed());
            fill.setColorAt(1, QColor::fromRgbF(1.0f, 0.4f, 0.5f));
        }
        picture.setPen(Qt::NoPen);
        picture.setBrush(fill);
        picture.drawEllipse(disc);
        // The spinner's angle changes with every tick, so it stays out of the cached disc and is
        // drawn over it below.
        if (!look.spinner) wp::symbol(picture, look.symbol, centre, 22, Qt::white);
    });
    // The platform's spinner at its regular size.
    if (look.spinner) wp::spinner(painter, centre, 32, spinnerAngle(), Qt::white);
}

}  // namespace drav
