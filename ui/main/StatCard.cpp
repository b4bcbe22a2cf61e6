#include "ui/main/StatCard.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "hud/Theme.h"
#include "ui/main/WindowPaint.h"

namespace drav {
namespace {

namespace wp = windowPaint;

constexpr int padding = 16;
constexpr int tileSize = 38;
constexpr int tileGap = 12;
constexpr int valueSize = 28;
// Half the value's size still reads at a glance; below that the value is cut instead.
constexpr int smallestValueSize = 14;

constexpr int titleSize = 12;
constexpr int smallestTitleSize = 10;

QFont titleFont() {
    return wp::font(titleSize);
}
QFont valueFont(int pixelSize = valueSize) {
    return wp::font(pixelSize, QFont::Bold);
}
QFont subtitleFont() {
    return wp::font(10);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

StatCard::Line elided(const QFont& font, const std::string& text, double width) {
    const QFontMetricsF metrics(font);
    return {font, metrics.elidedText(qs(text), Qt::ElideRight, width)};
}

}  // namespace

StatCard::StatCard(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatCard::setContent(MainView::StatCard content) {
    if (content == content_) return;
    if (content.symbol != content_.symbol || content.tint != content_.tint) {
        background_.invalidate();
    }
    const bool lineComesOrGoes = content.subtitle.empty() != content_.subtitle.empty();
    content_ = std::move(content);
    if (lineComesOrGoes) updateGeometry();
    update();
}

QSize StatCard::sizeHint() const {
    int text = QFontMetrics(titleFont()).height() + 4 + QFontMetrics(valueFont()).height();
    // A card without a subtitle is shorter; the row centres it beside the others.
    if (!content_.subtitle.empty()) text += 4 + QFontMetrics(subtitleFont()).height();
    return {200, padding + std::max(tileSize, text) + padding};
}

QRectF StatCard::textColumn() const {
    const double left = padding + tileSize + tileGap;
    return {left, padding, std::max(0.0, width() - left - padding),
            std::max(0.0, height() - 2.0 * padding)};
}

StatCard::Line StatCard::titleLine() const {
    // A narrow window makes the card narrow: the title steps down a little before it is cut.
    const double room = textColumn().width();
    QFont font = titleFont();
    for (int size = titleSize - 1; size >= smallestTitleSize &&
                                   QFontMetricsF(font).horizontalAdvance(qs(content_.title)) > room;
         --size)
        font = wp::font(size);
    return elided(font, content_.title, room);
}

StatCard::Line StatCard::subtitleLine() const {
    return elided(subtitleFont(), content_.subtitle, textColumn().width());
}

StatCard::Line StatCard::valueLine() const {
    const double room = textColumn().width();
    const QString value = qs(content_.value);
    QFont font = valueFont();
    const double full = QFontMetricsF(font).horizontalAdvance(value);
    if (full <= room) return {font, value};
    // Glyph widths do not scale exactly with the size: start from the proportional guess and
    // step down until the value fits.
    int size = std::clamp(static_cast<int>(std::floor(valueSize * room / full)), smallestValueSize,
                          valueSize - 1);
    font = valueFont(size);
    while (size > smallestValueSize && QFontMetricsF(font).horizontalAdvance(value) > room) {
        font = valueFont(--size);
    }
    return elided(font, content_.value, room);
}

void StatCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    background_.draw(painter, {}, size(), [this](QPainter& picture) {
        wp::glass(picture, QRectF(rect()), 16);
        const QRectF tile(padding, padding, tileSize, tileSize);
        wp::fillRounded(picture, tile, 10, wp::withOpacity(content_.tint, 0.18));
        wp::symbol(picture, content_.symbol, tile.center(), 16, content_.tint);
    });

    const QRectF column = textColumn();
    const auto draw = [&](const Line& line, double baseline, const QColor& color) {
        painter.setFont(line.font);
        painter.setPen(color);
        painter.drawText(QPointF(column.left(), baseline), line.text);
    };
    double top = column.top();
    draw(titleLine(), top + QFontMetricsF(titleFont()).ascent(), whiteAt(0.45));
    top += QFontMetrics(titleFont()).height() + 4;
    // A smaller value keeps the full-size value's baseline, so the subtitle stays in place.
    draw(valueLine(), top + QFontMetricsF(valueFont()).ascent(), Qt::white);
    top += QFontMetrics(valueFont()).height() + 4;
    if (!content_.subtitle.empty()) {
        draw(subtitleLine(), top + QFontMetricsF(subtitleFont()).ascent(), whiteAt(0.4));
    }
}

}  // namespace drav
