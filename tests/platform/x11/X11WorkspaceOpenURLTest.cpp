#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/fake/FakePlatform.h"
#include "platform/Files.h"
#include "platform/x11/X11Workspace.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

using namespace std::chrono_literals;

TEST(X11WorkspaceOpenURL, HandsTheUrlToXdgOpenAsOneArgumentWithoutAShell) {
    FakePlatform fake;
    test::TempDir temp;
    // A stand-in xdg-open that writes each argument on a line of its own.
    const auto script = temp / "xdg-open";
    writeFileAtomically(script,
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n",
                        0700);
    test::ScopedEnvironment path("PATH", temp.path().string() + ":/usr/bin:/bin");
    X11Workspace workspace(nullptr);

    const std::string url = "https://example.org/a?b=1;touch${IFS}x&c=$(id)";
    ASSERT_TRUE(workspace.openURL(url));
    const auto args = temp / "xdg-open.args";
    for (int i = 0; i < 500 && !std::filesystem::exists(args); ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readFile(args), url + "\n");
    EXPECT_FALSE(std::filesystem::exists(temp / "x"));

    for (const char* refused : {"", "-help", "--version", "no-scheme", "https://a b",
                                "https://a\nb", "https://a\x01"}) {
        EXPECT_FALSE(workspace.openURL(refused)) << refused;
    }
}

}  // namespace
}  // namespace drav::platform
