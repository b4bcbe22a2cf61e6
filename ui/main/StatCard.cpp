#include "ui/main/StatCard.h"

#include <QPainter>

#include "hud/Theme.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

namespace wp = windowPaint;

QFont titleFont() {
    return wp::font(12);
}
QFont valueFont() {
    return wp::font(28, QFont::Bold);
}
QFont subtitleFont() {
    return wp::font(10);
}

}  // namespace

StatCard::StatCard(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatCard::setContent(MainView::StatCard content) {
    content_ = std::move(content);
    updateGeometry();
    update();
}

QSize StatCard::sizeHint() const {
    int text = QFontMetrics(titleFont()).height() + 4 + QFontMetrics(valueFont()).height();
    // Every card keeps room for a subtitle, so the row's cards stay the same height.
    text += 4 + QFontMetrics(subtitleFont()).height();
    return {200, 16 + std::max(38, text) + 16};
}

void StatCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    wp::glass(painter, box, 16);
    const QRectF tile(16, 16, 38, 38);
    wp::fillRounded(painter, tile, 10, wp::withOpacity(content_.tint, 0.18));
    wp::symbol(painter, content_.symbol, tile.center(), 18, content_.tint);

    const double left = tile.right() + 12;
    double top = 16;
    wp::text(painter, QPointF(left, top), content_.title, titleFont(), whiteAt(0.45));
    top += QFontMetrics(titleFont()).height() + 4;
    wp::text(painter, QPointF(left, top), content_.value, valueFont(), Qt::white);
    top += QFontMetrics(valueFont()).height() + 4;
    if (!content_.subtitle.empty()) {
        wp::text(painter, QPointF(left, top), content_.subtitle, subtitleFont(), whiteAt(0.4));
    }
}

}  // namespace drav
