#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace drav {

// The paw badge: a gradient tile with a white paw that bobs up 8 over 3 s and back, over a coral
// glow that breathes over 2.5 s. It animates while it is visible.
class AnimatedPaw : public QWidget {
public:
    // `size`: the badge's side; the widget is as large as the glow (1.6 × size).
    explicit AnimatedPaw(double size, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Draws the paw as it looks `seconds` after it appeared.
    void paintAt(QPainter& painter, double seconds) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double size_;
    QElapsedTimer shownFor_;
    QTimer frameClock_;
};

}  // namespace drav
