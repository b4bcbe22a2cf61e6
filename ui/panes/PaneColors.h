#pragma once

#include <QColor>

// The colours the panes paint with. The palette members (coral, pink, violet, hairline, the glass
// fill, orange) belong to the shared theme; they live here until the panes can take them from it.
namespace drav::paneColors {

inline QColor coral() {
    return QColor::fromRgbF(1.0f, 0.55f, 0.45f);
}
inline QColor pink() {
    return QColor::fromRgbF(1.0f, 0.36f, 0.57f);
}
inline QColor violet() {
    return QColor::fromRgbF(0.71f, 0.42f, 1.0f);
}
inline QColor hairline() {
    return QColor::fromRgbF(1, 1, 1, 0.07f);
}
inline QColor background() {
    return QColor::fromRgbF(0.045f, 0.035f, 0.07f);
}
// The translucent stand-in for the ultra-thin material: no blur behind it.
inline QColor glassFill() {
    return QColor::fromRgbF(1, 1, 1, 0.05f);
}
inline QColor orange() {
    return QColor::fromRgbF(1.0f, 0.62f, 0.04f);
}
inline QColor blue() {
    return QColor(10, 132, 255);
}
inline QColor yandexRed() {
    return QColor::fromRgbF(0.99f, 0.18f, 0.18f);
}
inline QColor white(qreal opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

}  // namespace drav::paneColors
