// Qt on a real X server: key events (the key code comes from the X key code and the flags from
// the X state) and a window's cover watch. Qt allows one platform per process, and this binary's
// is offscreen, so each check runs in a fresh copy of the binary started on Xvfb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtLocalEvents.h"
#include "platform/qt/QtWindowCover.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/ChildOnXvfb.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace drav::platform {
namespace {

constexpr const char* childVariable = "DRAV_QT_XCB_CHILD";

// Runs only inside the copy the test below starts.
TEST(QtLocalEventsOnXcb, DISABLED_ChildReadsKeyCodesAndFlagsFromTheXServer) {
    if (!std::getenv(childVariable)) GTEST_FAIL() << "runs inside QtLocalEventsOnX11 only";
    test::XcbApplication application;
    FakePlatform fake;
    QtLocalEvents events;
    std::vector<LocalEvent> seen;
    auto monitor = events.addMonitor(LocalEvents::Mode::any, [&](const LocalEvent& event) {
        seen.push_back(event);
        return event;
    });
    QLineEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    auto tap = [&](KeySym key, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down, CurrentTime);
        XSync(display, False);
    };
    tap(XK_Shift_L, true);
    tap(XK_a, true);
    tap(XK_a, false);
    tap(XK_Shift_L, false);
    tap(XK_Tab, true);
    tap(XK_Tab, false);
    XCloseDisplay(display);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 3; }, 5000));

    EXPECT_EQ(seen[0].type, LocalEvent::flagsChanged);
    EXPECT_EQ(seen[0].keyCode, 56) << "left Shift";
    EXPECT_EQ(seen[1].type, LocalEvent::keyDown);
    EXPECT_EQ(seen[1].keyCode, 0) << "A, from the X key code";
    EXPECT_EQ(seen[1].modifierFlags, LocalEvent::shift) << "from the X state";
    EXPECT_EQ(seen[1].specialKey, std::nullopt);
    EXPECT_EQ(seen[2].keyCode, 48);
    EXPECT_EQ(seen[2].specialKey, LocalEvent::tab);
    EXPECT_EQ(seen[2].modifierFlags, 0u);
    EXPECT_EQ(field.text(), "A");
}

// The events Qt's own connection asks for on `window`.
long qtEventMask(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    XWindowAttributes attributes{};
    XGetWindowAttributes(x11->display(), static_cast<Window>(window.winId()), &attributes);
    return attributes.your_event_mask;
}

TEST(QtWindowCoverOnXcb, DISABLED_ChildSeesItsWindowCoveredAndUncovered) {
    if (!std::getenv(childVariable)) GTEST_FAIL() << "runs inside QtWindowCoverOnX11 only";
    test::XcbApplication application;
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    const long qtEvents = qtEventMask(window);
    std::vector<bool> changes;
    WindowCoverWatch watch(window, [&](bool covered) { changes.push_back(covered); });
    // Qt keeps hearing everything it asked for.
    EXPECT_EQ(qtEventMask(window), qtEvents | VisibilityChangeMask);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(watch.isCovered());

    // Another client's window over the whole screen, then gone again.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window cover =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, 0),
                      DisplayHeight(display, 0), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isCovered(); }, 5000));
    XUnmapWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.isCovered(); }, 5000));
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    XDestroyWindow(display, cover);
    XCloseDisplay(display);
}

void runOnXvfb(const std::string& filter) { test::runChildOnXvfb(filter, childVariable); }

TEST(QtLocalEventsOnX11, KeyCodesAndFlagsComeFromTheXServer) {
    runOnXvfb("QtLocalEventsOnXcb.*");
}

TEST(QtWindowCoverOnX11, ACoveredWindowIsReportedAndUncoveredAgain) {
    runOnXvfb("QtWindowCoverOnXcb.*");
}

}  // namespace
}  // namespace drav::platform
