#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QRectF>
#include <string>
#include <string_view>

class QPainter;

// Drawing pieces the main window repeats: capsules and cards of the translucent material with a
// hairline, the coral-pink-violet gradient, white at an opacity, texts and symbols.
namespace drav::windowPaint {

QColor withOpacity(QColor color, double opacity);
// Coral, pink and violet from the top-left to the bottom-right corner of `rect`.
QLinearGradient themeGradient(const QRectF& rect);
// A rounded rectangle (a capsule when `radius` is half the height) filled and, unless the
// stroke is transparent, outlined by a 1-wide line inside its edge.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QBrush& fill,
                 const QColor& stroke = Qt::transparent);
// The material with a hairline, the panes' glass.
void glass(QPainter& painter, const QRectF& rect, double radius);
QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);
// A one-line text at `topLeft` (its top edge) in `color`.
void text(QPainter& painter, const QPointF& topLeft, std::string_view text, const QFont& font,
          const QColor& color);
// The symbol's drawing in a square of `size` centred on `centre`.
void symbol(QPainter& painter, std::string_view name, const QPointF& centre, double size,
            const QColor& color);
// The platform's indeterminate progress: an arc of three quarters turned by `angle` degrees.
void spinner(QPainter& painter, const QPointF& centre, double diameter, double angle,
             const QColor& color);
// A 1-wide horizontal (or vertical) divider of white 0.1 at `opacity`, the platform's separator.
QColor dividerColor(double opacity);
// Fills `rect` in bands of a few dozen rows. The raster engine hands a translucent fill of more
// than about a hundred rows to its thread pool, whose hand-off costs a tall, narrow line (a
// vertical divider) a hundred times what filling it does.
void fillInBands(QPainter& painter, const QRect& rect, const QColor& color);

}  // namespace drav::windowPaint
