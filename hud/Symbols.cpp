#include "hud/Symbols.h"

#include <QPainter>
#include <map>
#include <string>

#include "hud/SymbolShapes.h"

namespace drav {

QPainterPath symbolPath(std::string_view name) {
    // Built once per name: the HUD draws them on every frame.
    static std::map<std::string, QPainterPath, std::less<>> cache;
    if (auto found = cache.find(name); found != cache.end()) return found->second;
    QPainterPath path = windowSymbolPath(name);
    if (path.isEmpty()) path = paneSymbolPath(name);
    if (path.isEmpty()) return path;  // unknown names are not kept
    return cache.emplace(std::string(name), std::move(path)).first->second;
}

void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QBrush& brush) {
    const QPainterPath unit = symbolPath(name);
    if (unit.isEmpty()) return;
    // The path moves into the box, not the painter: a gradient brush stays where the caller
    // laid it out.
    const QTransform toBox =
        QTransform::fromTranslate(box.x(), box.y()).scale(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(toBox.map(unit));
    painter.restore();
}

}  // namespace drav
