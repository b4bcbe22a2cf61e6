#include "hud/Theme.h"

#include <QApplication>
#include <QPalette>
#include <cmath>

namespace drav {

const QColor& themeBackground() {
    static const QColor color = QColor::fromRgbF(0.045f, 0.035f, 0.07f);
    return color;
}

const QColor& themeCoral() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.55f, 0.45f);
    return color;
}

const QColor& themePink() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.36f, 0.57f);
    return color;
}

const QColor& themeViolet() {
    static const QColor color = QColor::fromRgbF(0.71f, 0.42f, 1.0f);
    return color;
}

const QColor& themeHairline() {
    static const QColor color = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.07f);
    return color;
}

const QColor& primaryForeground() {
    static const QColor color = QColor::fromRgbF(1.0f, 1.0f, 1.0f);
    return color;
}

const QColor& secondaryForeground() {
    static const QColor color = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.55f);
    return color;
}

const QColor& systemOrange() {
    static const QColor color = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
    return color;
}

const QColor& systemGreen() {
    static const QColor color(48, 209, 88);
    return color;
}

const QColor& systemBlue() {
    static const QColor color(10, 132, 255);
    return color;
}

const QColor& systemPink() {
    static const QColor color(255, 55, 95);
    return color;
}

const QColor& systemPurple() {
    static const QColor color(191, 90, 242);
    return color;
}

const QColor& systemCyan() {
    static const QColor color(100, 210, 255);
    return color;
}

const QColor& systemYellow() {
    static const QColor color(255, 214, 10);
    return color;
}

const QColor& systemGray() {
    static const QColor color(142, 142, 147);
    return color;
}

const QColor& systemRed() {
    static const QColor color(255, 69, 58);
    return color;
}

QColor materialFill(bool translucent) {
    // No blur behind it: dark enough that white text stays legible over any window.
    return QColor::fromRgbF(0.11f, 0.10f, 0.13f, translucent ? 0.82f : 1.0f);
}

QColor themeGlassFill() {
    return whiteAt(0.05);
}

QColor whiteAt(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

QColor systemAccent() {
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

QFont themeFont(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

}  // namespace drav
