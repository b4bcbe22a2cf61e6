#pragma once

#include <QMargins>
#include <QWidget>
#include <functional>

class QPainter;

namespace drav {

// What a widget paints past its own edges (a glow, a shadow) without taking room in its layout:
// a sibling stacked just under the owner and `reach` larger on every side, which clicks pass
// through. It follows the owner's place, visibility and parent; the owner deletes it.
class Halo : public QWidget {
public:
    // Paints in the halo's coordinates; `owner` is where the owner sits in them.
    using Paint = std::function<void(QPainter& painter, const QRectF& owner)>;

    Halo(QWidget& owner, QMargins reach, Paint paint);
    void setReach(QMargins reach);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QWidget& owner_;
    QMargins reach_;
    Paint paint_;
};

}  // namespace drav
