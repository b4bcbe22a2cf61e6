#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Widgets without a display, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
