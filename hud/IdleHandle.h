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
    // `withCard`: the card is shown or fading, so the face makes room for it.
    IdleHandle(std::int64_t wordsLastWeek, bool withCard, QColor material);

    // The hit area: at least 110×28, and the whole card while it shows.
    QSizeF size() const { return size_; }
    QPainterPath shape(QPointF topLeft) const;
    // `cardOpacity`: 0 shows the resting capsule, 1 the card, values between fade one into the
    // other.
    void paint(QPainter& painter, QPointF topLeft, double cardOpacity) const;

private:
    QSizeF cardSize() const;
    void paintCard(QPainter& painter, QPointF topLeft) const;

    bool withCard_;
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
