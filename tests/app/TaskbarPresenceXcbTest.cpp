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
#include <cstdlib>
#include <map>

#include "app/TaskbarPresence.h"
#include "platform/Files.h"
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

// Runs only inside the copy the test below starts.
TEST(TaskbarPresenceOnXcb, ChildTellsEveryOpenWindowOfAChange) {
    if (!std::getenv(childVariable)) GTEST_SKIP() << "runs inside TaskbarPresenceOnX11 only";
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
    EXPECT_EQ(skipTaskbarRequests(windowManager),
              (std::multimap<unsigned long, bool>{{mainId, false}, {welcomeId, false}}))
        << "both open windows join the window list at once";

    welcome.close();
    presence.setShown(false);
    EXPECT_EQ(skipTaskbarRequests(windowManager),
              (std::multimap<unsigned long, bool>{{mainId, true}}));
    presence.setShown(false);
    EXPECT_TRUE(skipTaskbarRequests(windowManager).empty()) << "no change, no request";
    XCloseDisplay(windowManager);
}

// Mended: turning "show in Dock" on left an open window out of the window list until reopened.
TEST(TaskbarPresenceOnX11, AChangeReachesEveryOpenWindowAtOnce) {
    if (std::getenv(childVariable)) GTEST_SKIP() << "the copy runs the child test only";
    if (!test::XvfbServer::isInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    test::TempDir temp;
    const auto output = temp / "child.log";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments{self, "--gtest_filter=TaskbarPresenceOnXcb.*"};
    std::vector<std::string> environment{"DISPLAY=" + xvfb.displayName(),
                                         std::string(childVariable) + "=1",
                                         "PATH=" + std::string(std::getenv("PATH"))};
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        environment.push_back(std::string("ASAN_OPTIONS=") + asan);
    // For the sanitizer build: leaks of system libraries are not ours to mend.
    environment.push_back("LSAN_OPTIONS=suppressions=" DRAV_LSAN_SUPPRESSIONS);
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string log = platform::readFile(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

}  // namespace
}  // namespace drav
