#include "ui/main/BigMicButton.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

#include "hud/Theme.h"
#include "ui/main/MainView.h"
#include "ui/main/WindowPaint.h"

namespace drav {

BigMicButton::BigMicButton(MainView& view, QWidget* parent) : QAbstractButton(parent), view_(view) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // The glow breathes from 1.0 to 1.2 and back for as long as the button is on screen.
    pulse_.setStartValue(1.0);
    pulse_.setEndValue(1.2);
    pulse_.setDuration(1400);
    pulse_.setEasingCurve(QEasingCurve::InOutCubic);
    pulse_.setLoopCount(-1);
    // Each loop runs back the way the last one came.
    connect(&pulse_, &QAbstractAnimation::currentLoopChanged, this, [this] {
        pulse_.setDirection(pulse_.direction() == QAbstractAnimation::Forward
                                ? QAbstractAnimation::Backward
                                : QAbstractAnimation::Forward);
    });
    connect(&pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] { view_.toggleRecording(); });
    refresh();
}

void BigMicButton::refresh() {
    state_ = view_.appState().recordingState().get();
    const auto look = MainView::recordButtonLook(state_);
    setToolTip(QString::fromUtf8(look.help.data(), static_cast<qsizetype>(look.help.size())));
    if (look.spinner && isVisible()) {
        if (spin_.state() != QAbstractAnimation::Running) spin_.start();
    } else {
        spin_.stop();
    }
    update();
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

void BigMicButton::paintEvent(QPaintEvent*) {
    namespace wp = windowPaint;
    const auto look = MainView::recordButtonLook(state_);
    const QColor red = systemRed();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();

    const double scale = pulse_.state() == QAbstractAnimation::Stopped ? 1.0 : pulseScale();
    const QColor glowColor =
        look.recording ? wp::withOpacity(red, 0.35) : wp::withOpacity(themeCoral(), 0.4);
    // The blurred glow and the disc's shadow fade out before the button's edge, so the bar
    // never shows where the button ends.
    const double reach = std::min(width(), height()) / 2.0;
    const auto halo = [&](const QPointF& at, double radius, const QColor& color) {
        QRadialGradient gradient(at, reach);
        const double solid = std::clamp(radius / reach, 0.0, 1.0);
        gradient.setColorAt(0, color);
        gradient.setColorAt(solid * 0.6, color);
        gradient.setColorAt(1, wp::withOpacity(color, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(at, reach, reach);
    };
    halo(centre, 38 * scale, glowColor);
    const QColor shadow =
        look.recording ? wp::withOpacity(red, 0.5) : wp::withOpacity(themeCoral(), 0.5);
    halo(centre + QPointF(0, 8), 28, shadow);

    const QRectF disc(centre.x() - 28, centre.y() - 28, 56, 56);
    QLinearGradient fill = wp::themeGradient(disc);
    if (look.recording) {
        fill = QLinearGradient(disc.topLeft(), disc.bottomRight());
        fill.setColorAt(0, red);
        fill.setColorAt(1, QColor::fromRgbF(1.0f, 0.4f, 0.5f));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);

    if (look.spinner) {
        wp::spinner(painter, centre, 20, spin_.currentValue().toDouble(), Qt::white);
    } else {
        wp::symbol(painter, look.symbol, centre, 22, Qt::white);
    }
}

}  // namespace drav
