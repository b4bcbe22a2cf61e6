#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "core/NudgeContent.h"
#include "hud/Keycap.h"

class QPainter;

namespace drav {

// A tip in the HUD: an accent stripe, the symbol in a tinted circle, the title with the hotkey's
// keycap, and the text in at most three lines. Not interactive.
class NudgeCard {
public:
    NudgeCard(const NudgeContent& content, QColor accent, QColor material);

    QSizeF size() const { return size_; }
    QPainterPath shape(QPointF topLeft) const;
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    void layOutBody(double width);
    void paintShadow(QPainter& painter, const QRectF& card) const;

    NudgeContent content_;
    QColor accent_;
    QColor material_;
    Keycap keycap_;
    QString title_;
    double titleWidth_ = 0;
    double titleHeight_ = 0;
    double rowHeight_ = 0;
    double columnWidth_ = 0;
    QStringList bodyLines_;
    double bodyLineHeight_ = 0;
    double columnHeight_ = 0;
    QSizeF size_;
    QPainterPath stripe_;
};

}  // namespace drav
