// Key events as Qt receives them from a real X server: the key code comes from the X key code
// and the flags from the X state. Qt allows one platform per process, and this binary's is
// offscreen, so the check runs in a fresh copy of the binary started on Xvfb.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fake/FakePlatform.h"
#include "platform/Files.h"
#include "platform/qt/QtLocalEvents.h"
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
TEST(QtLocalEventsOnXcb, ChildReadsKeyCodesAndFlagsFromTheXServer) {
    if (!std::getenv(childVariable)) GTEST_SKIP() << "runs inside QtLocalEventsOnX11 only";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "drav-xcb-child";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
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

TEST(QtLocalEventsOnX11, KeyCodesAndFlagsComeFromTheXServer) {
    if (std::getenv(childVariable)) GTEST_SKIP() << "the copy runs the child test only";
    if (!test::XvfbServer::isInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    test::XvfbServer xvfb;
    test::TempDir temp;
    const auto output = temp / "child.log";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments{self, "--gtest_filter=QtLocalEventsOnXcb.*"};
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
    const std::string log = readFile(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

}  // namespace
}  // namespace drav::platform
