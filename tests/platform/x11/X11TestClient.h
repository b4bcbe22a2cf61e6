#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11Session.h"
#include "tests/support/Tier.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros (None, Bool, Status) must not reach the headers above.
#include <X11/Xlib.h>

namespace drav::test {

// A plain Xlib program on the test's server, standing where the user's application would be.
class X11TestClient {
public:
    explicit X11TestClient(const std::string& displayName);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // A mapped top-level window with this WM_CLASS and title that records its key events.
    Window createWindow(const char* resName, const char* resClass, const char* title);
    void focus(Window window);
    // Says which window is active, as a window manager would.
    void setActiveWindow(Window window);

    // The key events that arrive within the limit, until `count` of them did.
    std::vector<XKeyEvent> waitForKeyEvents(std::size_t count, std::chrono::milliseconds limit);

private:
    Display* display_ = nullptr;
};

// A test with its own X server and a session on it; skipped where Xvfb is not installed.
class XvfbTest : public testing::Test {
protected:
    void SetUp() override {
        if (!XvfbServer::isInstalled()) DRAV_TIER_UNAVAILABLE("Xvfb is not installed");
        server = std::make_unique<XvfbServer>();
        session = std::make_shared<platform::X11Session>(fake.queue(), server->displayName());
        ASSERT_TRUE(session->isAvailable());
    }

    platform::FakePlatform fake;
    std::unique_ptr<XvfbServer> server;
    std::shared_ptr<platform::X11Session> session;
};

}  // namespace drav::test
