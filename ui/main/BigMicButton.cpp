#include "ui/main/BigMicButton.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

#include "hud/Theme.h"
#include "ui/main/Halo.h"
#include "ui/main/MainView.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

// Ease in and out on the way up, and again on the way back down.
qreal easeInOutEachWay(qreal progress) {
    static const QEasingCurve inOut(QEasingCurve::InOutCubic);
    return progress < 0.5 ? inOut.valueForProgress(progress * 2) / 2
                          : 0.5 + inOut.valueForProgress(progress * 2 - 1) / 2;
}

}  // namespace

BigMicButton::BigMicButton(MainView& view, QWidget* parent) : QAbstractButton(parent), view_(view) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // The glow breathes from 1.0 to 1.2 in 1.4 s and back in 1.4 s, for as long as the button
    // is on screen. One loop holds both ways, so the loops join where both ends are 1.0.
    pulse_.setDuration(2800);
    pulse_.setKeyValueAt(0, 1.0);
    pulse_.setKeyValueAt(0.5, 1.2);
    pulse_.setKeyValueAt(1, 1.0);
    QEasingCurve eachWay;
    eachWay.setCustomType(easeInOutEachWay);
    pulse_.setEasingCurve(eachWay);
    pulse_.setLoopCount(-1);
    glow_ =
        new Halo(*this, QMargins(glowReach, glowReach, glowReach, glowReach),
                 [this](QPainter& painter, const QRectF& button) { paintGlow(painter, button); });
    connect(&pulse_, &QVariantAnimation::valueChanged, glow_, [this] { glow_->update(); });
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] { view_.toggleRecording(); });
    refresh();
}

BigMicButton::~BigMicButton() {
    delete glow_.data();
}

void BigMicButton::refresh() {
    const auto before = MainView::recordButtonLook(state_);
    state_ = view_.appState().recordingState().get();
    const auto look = MainView::recordButtonLook(state_);
    if (look.recording != before.recording) shadow_.invalidate();
    if (look.recording != before.recording || look.spinner != before.spinner ||
        look.symbol != before.symbol) {
        disc_.invalidate();
    }
    setToolTip(QString::fromUtf8(look.help.data(), static_cast<qsizetype>(look.help.size())));
    if (look.spinner && isVisible()) {
        if (spin_.state() != QAbstractAnimation::Running) spin_.start();
    } else {
        spin_.stop();
    }
    update();
    if (glow_) glow_->update();
}

void BigMicButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    if (pulse_.state() == QAbstractAnimation::Paused) {
        pulse_.resume();
    } else {
        pulse_.start();
    }
    refresh();
}

void BigMicButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    if (pulse_.state() == QAbstractAnimation::Running) pulse_.pause();
    spin_.stop();
}

void BigMicButton::paintGlow(QPainter& painter, const QRectF& button) {
    namespace wp = windowPaint;
    const auto look = MainView::recordButtonLook(state_);
    const QColor red = systemRed();
    const QPointF centre = button.center();
    const double scale = pulse_.state() == QAbstractAnimation::Stopped ? 1.0 : pulseScale();
    const QColor glowColor =
        look.recording ? wp::withOpacity(red, 0.35) : wp::withOpacity(themeCoral(), 0.4);
    // The blurred glow and the disc's shadow fade out before the glow's reach ends, so the bar
    // never shows where they stop.
    const double reach = button.width() / 2 + glowReach;
    const auto blurred = [&](QPainter& target, const QPointF& at, double radius,
                             const QColor& color) {
        QRadialGradient gradient(at, reach);
        const double solid = std::clamp(radius / reach, 0.0, 1.0);
        gradient.setColorAt(0, color);
        gradient.setColorAt(solid * 0.6, color);
        gradient.setColorAt(1, wp::withOpacity(color, 0));
        target.setPen(Qt::NoPen);
        target.setBrush(gradient);
        target.drawEllipse(at, reach, reach);
    };
    blurred(painter, centre, 38 * scale, glowColor);
    const QSize size = button.toAlignedRect()
                           .marginsAdded(QMargins(glowReach, glowReach, glowReach, glowReach))
                           .size();
    shadow_.draw(painter, {}, size, [&](QPainter& picture) {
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
        if (!look.spinner) wp::symbol(picture, look.symbol, centre, 22, Qt::white);
    });
    // The platform's spinner at its regular size.
    if (look.spinner) wp::spinner(painter, centre, 32, spinnerAngle(), Qt::white);
}

}  // namespace drav
