#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/fake/FakePlatform.h"
#include "platform/x11/X11Workspace.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

// A stand-in xdg-open on PATH writes the arguments it got, one a line.
TEST(X11WorkspaceOpenURL, HandsTheURLToXdgOpenAsItsOneArgument) {
    FakePlatform fake;
    test::TempDir bin;
    const auto written = bin / "args";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
               << written.string() << ".tmp' && /bin/mv '" << written.string() << ".tmp' '"
               << written.string() << "'\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0700);
    test::ScopedEnvironment path("PATH", bin.path().string());

    X11Workspace workspace(nullptr);
    const std::string url = "https://t.me/bot?start=a b;$(touch x)";
    ASSERT_TRUE(workspace.openURL(url));
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(written); }));
    std::stringstream args;
    args << std::ifstream(written).rdbuf();
    EXPECT_EQ(args.str(), url + "\n");

    EXPECT_FALSE(workspace.openURL("--help")) << "never an option";
    test::ScopedEnvironment nowhere("PATH", (bin / "missing").string());
    EXPECT_FALSE(workspace.openURL(url));
    EXPECT_TRUE(fake.log().contains(Log::Level::error, "Workspace: cannot start xdg-open"));
}

}  // namespace
}  // namespace drav::platform
