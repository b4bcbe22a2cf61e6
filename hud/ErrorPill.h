#pragma once

#include <string_view>

#include "hud/StatusBadge.h"

namespace drav {

// The HUD's face after a failure: the message on one orange line, cut after 50 characters.
class ErrorPill {
public:
    explicit ErrorPill(std::string_view message);

    QSizeF size() const { return badge_.size(); }
    QPainterPath shape(QPointF topLeft) const { return badge_.shape(topLeft); }
    void paint(QPainter& painter, QPointF topLeft) const { badge_.paint(painter, topLeft); }

private:
    StatusBadge badge_;
};

}  // namespace drav
