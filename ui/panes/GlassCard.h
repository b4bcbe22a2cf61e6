#pragma once

#include <QWidget>

namespace drav {

// A card that holds one view: `padding` on every side, the full width given to it, on a rounded
// rectangle of `radius` filled with the translucent glass fill and outlined by a 1-wide hairline.
// The glass has no blur on Linux: the fill is translucent and nothing more.
class GlassCard : public QWidget {
public:
    GlassCard(qreal radius, int padding, QWidget* parent = nullptr);

    // The card takes ownership of the view and stretches it to its inner width.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    qreal radius() const { return radius_; }
    int padding() const { return padding_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    int padding_;
    QWidget* content_ = nullptr;
};

}  // namespace drav
