#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <thread>

#include "platform/BrowserWebAuthSession.h"
#include "platform/Files.h"
#include "platform/fake/FakePlatform.h"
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

// A sign-in in the browser with the real launcher and a stand-in browser: xdg-open that exits
// with the given status.
class SignInWithAStandInBrowser : public testing::TestWithParam<int> {
protected:
    SignInWithAStandInBrowser() {
        writeFileAtomically(temp / "xdg-open",
                            "#!/bin/sh\nexit " + std::to_string(GetParam()) + "\n", 0700);
        fake.platform().workspace = std::make_shared<X11Workspace>(nullptr);
    }

    FakePlatform fake;
    test::TempDir temp;
    test::ScopedEnvironment path{"PATH", temp.path().string() + ":/usr/bin:/bin"};
};

// Mended: a browser that failed to start left the flow waiting its ten minutes.
TEST_P(SignInWithAStandInBrowser, ABrowserThatFailsEndsTheFlowAtOnceAndOneThatStartsWaits) {
    const int status = GetParam();
    BrowserWebAuthSession session;
    std::optional<Result<std::string>> outcome;
    session.start(
        "https://oauth.example/authorize?x=1", "dravik", [](const std::string&) { return true; },
        [&](Result<std::string> result) { outcome = std::move(result); });
    if (status != 0) {
        // No virtual time passes: the launcher's report alone ends the flow.
        ASSERT_TRUE(fake.queue().runUntil([&] { return outcome.has_value(); }));
        ASSERT_FALSE(outcome->ok());
        try {
            std::rethrow_exception(outcome->error());
        } catch (const WebAuthSessionError& error) {
            EXPECT_EQ(error.code, WebAuthSessionError::Code::browserUnavailable);
            EXPECT_EQ(error.description(), "Не удалось открыть браузер");
        }
        EXPECT_TRUE(fake.log().contains(
            Log::Level::error, "WebAuthSession: the browser could not open the sign-in page"));
        EXPECT_FALSE(BrowserWebAuthSession::deliverCallback("dravik://oauth/yandex?code=late"));
    } else {
        std::this_thread::sleep_for(300ms);  // the stand-in has long ended
        fake.queue().runUntilIdle();
        EXPECT_FALSE(outcome.has_value())
            << "a browser that opened the page leaves the flow waiting";
        EXPECT_TRUE(BrowserWebAuthSession::deliverCallback("dravik://oauth/yandex?code=abc"));
        ASSERT_TRUE(fake.queue().runUntil([&] { return outcome.has_value(); }));
        EXPECT_TRUE(outcome->ok());
    }
}

// 3: xdg-open found no browser; 4: the browser's start failed.
INSTANTIATE_TEST_SUITE_P(ExitStatuses, SignInWithAStandInBrowser, testing::Values(0, 3, 4));

}  // namespace
}  // namespace drav::platform
