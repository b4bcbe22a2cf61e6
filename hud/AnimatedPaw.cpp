#include "hud/AnimatedPaw.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "hud/Glow.h"
#include "hud/HudGeometry.h"
#include "hud/Shapes.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav {

namespace {

constexpr int frameIntervalMs = 16;
constexpr double glowBlur = 50;
constexpr double shadowBlur = 30;
constexpr double shadowDrop = 12;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

AnimatedPaw::AnimatedPaw(double size, QWidget* parent)
    : QWidget(parent), size_(size), frameClock_(this) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    frameClock_.setInterval(frameIntervalMs);
    connect(&frameClock_, &QTimer::timeout, this, [this] { update(); });
}

QSize AnimatedPaw::sizeHint() const {
    const int side = static_cast<int>(std::ceil(animatedPawMetrics(size_).glow));
    return QSize(side, side);
}

void AnimatedPaw::showEvent(QShowEvent*) {
    shownFor_.start();
    frameClock_.start();
}

void AnimatedPaw::hideEvent(QHideEvent*) {
    frameClock_.stop();
}

void AnimatedPaw::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintAt(painter, shownFor_.isValid() ? shownFor_.elapsed() / 1000.0 : 0);
}

void AnimatedPaw::paintAt(QPainter& painter, double seconds) const {
    const PawMetrics metrics = animatedPawMetrics(size_);
    const PawFrame frame = animatedPawFrame(seconds);
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The glow: a blurred coral disc, scaled about its centre.
    const double glowDiameter = metrics.glow * frame.glowScale;
    painter.save();
    painter.translate(centre);
    painter.setBrush(
        glowGradient(withAlpha(themeCoral(), frame.glowOpacity), glowDiameter, glowBlur));
    const double reach = glowExtent(glowDiameter, glowBlur);
    painter.drawEllipse(QPointF(0, 0), reach, reach);
    painter.restore();

    const QRectF badge(centre.x() - metrics.badge / 2, centre.y() - metrics.badge / 2 - frame.lift,
                       metrics.badge, metrics.badge);
    // Its shadow: coral, soft, dropped 12.
    painter.save();
    painter.translate(badge.center() + QPointF(0, shadowDrop));
    painter.setBrush(glowGradient(withAlpha(themeCoral(), 0.5), metrics.badge, shadowBlur / 2));
    const double shadowReach = glowExtent(metrics.badge, shadowBlur / 2);
    painter.drawEllipse(QPointF(0, 0), shadowReach, shadowReach);
    painter.restore();

    QLinearGradient fill(badge.topLeft(), badge.bottomRight());
    fill.setColorAt(0, themeCoral());
    fill.setColorAt(0.5, themePink());
    fill.setColorAt(1, themeViolet());
    painter.setBrush(fill);
    painter.drawPath(roundedRectPath(badge, metrics.cornerRadius));
    const QRectF paw(badge.center().x() - metrics.symbol / 2,
                     badge.center().y() - metrics.symbol / 2, metrics.symbol, metrics.symbol);
    drawSymbol(painter, "pawprint.fill", paw, primaryForeground());
    painter.restore();
}

}  // namespace drav
