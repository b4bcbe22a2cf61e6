#pragma once

#include <QWidget>

class QPainter;

namespace drav {

// The full-window backdrop: the theme's dark ground with soft coral, violet and pink glows,
// placed from the window's centre and clipped by it.
class ThemeBackdrop : public QWidget {
public:
    explicit ThemeBackdrop(QWidget* parent = nullptr);

    // For windows that paint the backdrop themselves.
    static void paint(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace drav
