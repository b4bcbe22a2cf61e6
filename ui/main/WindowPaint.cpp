/*
 * Draws the small pieces shared by the window's widgets, each in a single call on the caller's
 * painter. The functions that change pen, brush, font or render hints wrap their work in save and
 * restore, so a caller's settings survive. Glass is a rounded fill with preset colours, and both
 * symbols and texts are converted here from the caller's geometry to what the painter expects.
 */
#include "ui/main/WindowPaint.h"

#include <QPainter>
#include <QString>
#include <algorithm>

#include "hud/Symbols.h"
#include "hud/Theme.h"

namespace drav::windowPaint {

QColor withOpacity(QColor color, double opacity) {
    // Replaces the colour's alpha, not multiplies it: a colour at alpha 0.5 given 0.18 ends at
    // 0.18.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QLinearGradient themeGradient(const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, themeCoral());
    gradient.setColorAt(0.5, themePink());
    gradient.setColorAt(1, themeViolet());
    return gradient;
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QBrush& fill,
                 const QColor& stroke) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    if (stroke.alpha() > 0) {
        painter.setPen(QPen(stroke, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-wide pen straddles its path, so the path moves in by half a unit: for a rect from 0
        // to 100 it runs from 0.5 to 99.5 and the line covers 0 to 1 and 99 to 100. The radius
        // shrinks by the same half to keep both curves concentric.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(inner, radius - 0.5, radius - 0.5);
    }
    painter.restore();
}

void glass(QPainter& painter, const QRectF& rect, double radius) {
    fillRounded(painter, rect, radius, themeGlassFill(), themeHairline());
}

QFont font(double pixelSize, QFont::Weight weight) {
    return themeFont(pixelSize, weight);
}

void text(QPainter& painter, const QPointF& topLeft, std::string_view text, const QFont& font,
          const QColor& color) {
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    // The painter places text by its baseline, so the ascent is added to the top edge. The view
    // need not end in a null, hence the explicit length.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()),
                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    painter.restore();
}

void symbol(QPainter& painter, std::string_view name, const QPointF& centre, double size,
            const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, name, QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size),
               color);
    painter.restore();
}

void spinner(QPainter& painter, const QPointF& centre, double diameter, double angle,
             const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the diameter, but at least 1.5: 16 gives 2, while 8 would give 1 and is raised
    // to 1.5.
    const double width = std::max(1.5, diameter / 8);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // The stroke's outer edge makes the diameter.
    const QRectF box(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
    const double inset = width / 2;
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The minus
    // makes a growing angle turn clockwise: 90 becomes -1440, which starts the arc at six o'clock.
    painter.drawArc(box.adjusted(inset, inset, -inset, -inset), static_cast<int>(-angle * 16),
                    270 * 16);
    painter.restore();
}

QColor dividerColor(double opacity) {
    return whiteAt(0.1 * opacity);
}

void fillInBands(QPainter& painter, const QRect& rect, const QColor& color) {
    constexpr int band = 64;
    // Bands must not overlap, or a translucent colour would blend twice. QRect's bottom is its
    // last row, hence the + 1: 150 rows from 0 give bands of 64, 64 and 22. An empty rect draws
    // nothing.
    for (int top = rect.top(); top <= rect.bottom(); top += band) {
        painter.fillRect(
            QRect(rect.left(), top, rect.width(), std::min(band, rect.bottom() + 1 - top)), color);
    }
}

}  // namespace drav::windowPaint
