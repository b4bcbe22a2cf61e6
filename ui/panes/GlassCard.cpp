/*
 * Holds one content widget inside padded margins and paints the rounded glass behind it.
 */
#include "ui/panes/GlassCard.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "hud/Theme.h"

namespace drav {

GlassCard::GlassCard(qreal radius, int padding, QWidget* parent)
    : QWidget(parent), radius_(radius), padding_(padding) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
}

void GlassCard::setContent(QWidget* content) {
    // The previous view leaves the layout and is deleted at once, so a pointer obtained from
    // content() before this call must not be used after it.
    if (content_) {
        layout()->removeWidget(content_);
        delete content_;
    }
    content_ = content;
    layout()->addWidget(content);
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1-wide stroke lies on whole pixels.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, radius_, radius_);
    // The fill goes first, so the hairline is drawn over its edge.
    painter.fillPath(path, themeGlassFill());
    painter.setPen(QPen(themeHairline(), 1));
    painter.drawPath(path);
}

}  // namespace drav
