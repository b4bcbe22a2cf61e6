#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <string>

class QPainter;

namespace drav {

// A hotkey's name drawn as a small key.
class Keycap {
public:
    explicit Keycap(const std::string& label);

    QSizeF size() const { return size_; }
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    QString label_;
    QSizeF textSize_;
    QSizeF size_;
};

}  // namespace drav
