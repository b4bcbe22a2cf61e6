// The window-list choice on real windows of a real X server, with this test as the window manager
// that hears the requests. Qt allows one platform per process, and this binary's is offscreen, so
// the check runs in a fresh copy of the binary started on Xvfb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "app/TaskbarPresence.h"
#include "platform/Files.h"
#include "tests/support/ChildOnXvfb.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"
// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace drav {
namespace {

constexpr const char* childVariable = "DRAV_TASKBAR_XCB_CHILD";

// The _NET_WM_STATE requests for skip-taskbar that reached the root since the last call, by
// window: true to add the state, false to remove it.
std::multimap<unsigned long, bool> skipTaskbarRequests(Display* display) {
    XSync(display, False);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom skip = XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    std::multimap<unsigned long, bool> requests;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == state &&
            static_cast<Atom>(event.xclient.data.l[1]) == skip)
            requests.emplace(event.xclient.window, event.xclient.data.l[0] == 1);
    }
    return requests;
}

// The requests that reached the root, waiting (without running Qt's loop) until `count` are in:
// the server may serve the window manager's connection before it reads what Qt already sent.
std::multimap<unsigned long, bool> skipTaskbarRequests(Display* display, std::size_t count) {
    std::multimap<unsigned long, bool> requests;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (requests.size() < count && std::chrono::steady_clock::now() < deadline) {
        requests.merge(skipTaskbarRequests(display));
        if (requests.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return requests;
}

// Runs only inside the copy the test below starts.
TEST(TaskbarPresenceOnXcb, DISABLED_ChildTellsEveryOpenWindowOfAChange) {
    if (!std::getenv(childVariable)) GTEST_FAIL() << "runs inside TaskbarPresenceOnX11 only";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "drav-xcb-child";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    Display* windowManager = XOpenDisplay(nullptr);
    ASSERT_NE(windowManager, nullptr);
    XSelectInput(windowManager, DefaultRootWindow(windowManager), SubstructureNotifyMask);
    XSync(windowManager, False);

    TaskbarPresence presence;
    QWidget main, welcome, neverShown;
    for (QWidget* window : {&main, &welcome}) {
        window->resize(200, 100);
        presence.present(*window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    presence.prepare(neverShown);
    const auto mainId = static_cast<unsigned long>(main.winId());
    const auto welcomeId = static_cast<unsigned long>(welcome.winId());
    skipTaskbarRequests(windowManager);

    presence.setShown(true);
    EXPECT_EQ(skipTaskbarRequests(windowManager, 2),
              (std::multimap<unsigned long, bool>{{mainId, false}, {welcomeId, false}}))
        << "both open windows join the window list at once";

    welcome.close();
    presence.setShown(false);
    EXPECT_EQ(skipTaskbarRequests(windowManager, 1),
              (std::multimap<unsigned long, bool>{{mainId, true}}));
    presence.setShown(false);
    EXPECT_TRUE(skipTaskbarRequests(windowManager).empty()) << "no change, no request";
    XCloseDisplay(windowManager);
}

// Mended: turning "show in Dock" on left an open window out of the window list until reopened.
TEST(TaskbarPresenceOnX11, AChangeReachesEveryOpenWindowAtOnce) {
    test::runChildOnXvfb("TaskbarPresenceOnXcb.*", childVariable);
}

}  // namespace
}  // namespace drav
