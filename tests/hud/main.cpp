#include <gtest/gtest.h>

#include <QApplication>

// The HUD's widgets need an application; the offscreen platform needs no display, so every run
// draws the same pixels.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
