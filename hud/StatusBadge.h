#pragma once

#include <QPainterPath>
#include <QSizeF>
#include <QString>
#include <string>

class QPainter;

namespace drav {

// A one-line orange badge: a symbol and a white semibold text on a capsule, always at its full
// width.
class StatusBadge {
public:
    StatusBadge(std::string icon, const std::string& text);

    QSizeF size() const { return size_; }
    QPainterPath shape(QPointF topLeft) const;
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    std::string icon_;
    QString text_;
    QSizeF textSize_;
    QSizeF size_;
};

}  // namespace drav
