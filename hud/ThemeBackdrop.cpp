/*
 * Fills a rectangle with the ground colour and lays three large, faint glows over it. The glows
 * are built once from their specs and then shared by every paint, whether it comes from the
 * widget's own paint event or from a window calling the static paint. Only their place depends on
 * the rectangle.
 */
#include "hud/ThemeBackdrop.h"

#include <QPainter>
#include <array>

#include "hud/Glow.h"
#include "hud/Theme.h"

namespace drav {

namespace {

struct GlowSpec {
    QColor color;
    double diameter;
    double blur;
    QPointF offset;  // from the window's centre, y down
};

QColor withAlpha(QColor color, float alpha) {
    color.setAlphaF(alpha);
    return color;
}

struct Glow {
    QRadialGradient gradient;
    double extent;
    QPointF offset;
};

// Built once: the gradients do not depend on the window's size.
const std::array<Glow, 3>& glows() {
    static const std::array<Glow, 3> glows = [] {
        const GlowSpec specs[] = {
            {withAlpha(themeCoral(), 0.08f), 700, 140, {-300, -280}},
            {withAlpha(themeViolet(), 0.07f), 600, 140, {280, 280}},
            {withAlpha(themePink(), 0.05f), 450, 120, {240, -200}},
        };
        std::array<Glow, 3> built;
        for (std::size_t i = 0; i < built.size(); ++i)
            built[i] = {glowGradient(specs[i].color, specs[i].diameter, specs[i].blur),
                        glowExtent(specs[i].diameter, specs[i].blur), specs[i].offset};
        return built;
    }();
    return glows;
}

}  // namespace

ThemeBackdrop::ThemeBackdrop(QWidget* parent) : QWidget(parent) {
    // Tells Qt not to clear the widget before painting, which holds only while paint covers the
    // whole rectangle with an opaque ground.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ThemeBackdrop::paint(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setClipRect(rect);
    painter.fillRect(rect, themeBackground());
    painter.setPen(Qt::NoPen);
    for (const Glow& glow : glows()) {
        painter.save();
        // The origin moves to the glow's centre: in an 800 by 600 window at the origin, coral
        // lands at (400 - 300, 300 - 280) = (100, 20). The save and restore around it keep one
        // glow's offset from adding to the next.
        painter.translate(rect.center() + glow.offset);
        painter.setBrush(glow.gradient);
        painter.drawEllipse(QPointF(0, 0), glow.extent, glow.extent);
        painter.restore();
    }
    painter.restore();
}

void ThemeBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect());
}

}  // namespace drav
