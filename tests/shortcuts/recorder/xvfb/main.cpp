#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "tests/shortcuts/recorder/xvfb/XvfbApplication.h"

namespace drav::test {

XvfbServer* xvfbServer = nullptr;

}  // namespace drav::test

int main(int argc, char** argv) {
    // Qt talks to one display for the whole run: our own Xvfb, or none (the tests then skip).
    std::unique_ptr<drav::test::XvfbServer> server;
    if (drav::test::XvfbServer::isInstalled()) {
        server = std::make_unique<drav::test::XvfbServer>();
        drav::test::xvfbServer = server.get();
        qputenv("DISPLAY", QByteArray::fromStdString(server->displayName()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        // No session bus for the test's display: otherwise D-Bus would launch one on it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
