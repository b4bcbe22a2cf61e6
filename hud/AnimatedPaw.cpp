/*
 * Paints the animated paw badge. Showing the widget restarts a stopwatch and a repeating timer;
 * each tick asks for a repaint, and paintEvent passes the seconds since the show to paintAt. The
 * picture follows from that time, not from a count of ticks, so late or dropped ticks make the
 * motion coarser but not slower.
 */
#include "hud/AnimatedPaw.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "hud/HudGeometry.h"
#include "hud/Shapes.h"
#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav {

namespace {

constexpr int frameIntervalMs = 16;
constexpr double maximumGlowScale = 1.1;
constexpr double shadowDrop = 12;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

// The timer is both a member and a child of the widget. That is sound because members are
// destroyed before the QWidget base deletes its children, and the timer leaves the child list as
// it goes.
AnimatedPaw::AnimatedPaw(double size, QWidget* parent)
    : QWidget(parent), size_(size), frameClock_(this) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    frameClock_.setInterval(frameIntervalMs);
    connect(&frameClock_, &QTimer::timeout, this, [this] { update(); });
}

QSize AnimatedPaw::sizeHint() const {
    // Rounded up so a fractional glow still fits: 52.8 gives a side of 53.
    const int side = static_cast<int>(std::ceil(animatedPawMetrics(size_).glow));
    return QSize(side, side);
}

void AnimatedPaw::showEvent(QShowEvent*) {
    // Restarted on every show, so the animation begins at second 0 each time.
    shownFor_.start();
    frameClock_.start();
}

void AnimatedPaw::hideEvent(QHideEvent*) {
    frameClock_.stop();
}

void AnimatedPaw::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Not valid until the first show: a widget rendered before that gets the frame of second 0.
    paintAt(painter, shownFor_.isValid() ? shownFor_.elapsed() / 1000.0 : 0);
}

void AnimatedPaw::paintAt(QPainter& painter, double seconds) const {
    const PawMetrics metrics = animatedPawMetrics(size_);
    const PawFrame frame = animatedPawFrame(seconds);
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The glow: a soft coral disc that breathes about its centre. Its blur would reach past the
    // widget, whose square edge would then cut it visibly: it fades out inside the widget.
    const double half = std::min(width(), height()) / 2.0;
    // Scaled so the largest glow just touches the edge: with half = 80, a glow scale of 1 reaches
    // 72.7 and 1.1 reaches 80. The min holds it there for larger scales.
    const double reach = half * std::min(1.0, frame.glowScale / maximumGlowScale);
    QRadialGradient glow(centre, reach);
    glow.setColorAt(0, withAlpha(themeCoral(), frame.glowOpacity));
    glow.setColorAt(1, withAlpha(themeCoral(), 0));
    painter.setBrush(glow);
    painter.drawEllipse(centre, reach, reach);

    // The lift is subtracted because y grows downwards in Qt. The shadow and the paw are placed
    // from this rectangle, so they bob along with it.
    const QRectF badge(centre.x() - metrics.badge / 2, centre.y() - metrics.badge / 2 - frame.lift,
                       metrics.badge, metrics.badge);
    // Its shadow: coral, soft, dropped 12; like the glow it fades out inside the widget.
    const QPointF shadowCentre = badge.center() + QPointF(0, shadowDrop);
    // With a badge of 100 in a widget of 160 this is max(50, 68) = 68: at lift 0 the shadow ends
    // at 80 + 12 + 68 = 160, the lower edge.
    const double shadowReach = std::max(metrics.badge / 2, half - shadowDrop);
    QRadialGradient shadow(shadowCentre, shadowReach);
    shadow.setColorAt(0, withAlpha(themeCoral(), 0.5));
    // The reach is at least half the badge, so this stop is at most 0.8 and stays before the last
    // one; with 50 and 68 it is 0.59.
    shadow.setColorAt(metrics.badge / 2 / shadowReach * 0.8, withAlpha(themeCoral(), 0.4));
    shadow.setColorAt(1, withAlpha(themeCoral(), 0));
    painter.setBrush(shadow);
    painter.drawEllipse(shadowCentre, shadowReach, shadowReach);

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
