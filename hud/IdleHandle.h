#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QString>
#include <cstdint>

class QPainter;

namespace drav {

// The idle face: a faint 80×4 capsule in a 110×28 hit area; while the pointer is over it, a card
// with the paw, "Dravik" and the words of the last week.
class IdleHandle {
public:
    IdleHandle(std::int64_t wordsLastWeek, bool hovered, QColor material);

    // The hit area: at least 110×28, and the whole card while hovered.
    QSizeF size() const { return size_; }
    QPainterPath shape(QPointF topLeft) const;
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    QSizeF cardSize() const;
    void paintCard(QPainter& painter, QPointF topLeft) const;

    bool hovered_;
    QColor material_;
    QString title_;
    QString line_;
    double titleWidth_ = 0;
    double lineWidth_ = 0;
    double titleHeight_ = 0;
    double lineHeight_ = 0;
    QSizeF size_;
};

}  // namespace drav
