#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "platform/audio/PulseMicrophonePermission.h"
#include "tests/support/PrivatePulseServer.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

using Status = MicrophonePermission::Status;

// Asks once more and waits for the answer the probe gives.
bool requestAndWait(PulseMicrophonePermission& permission) {
    std::promise<bool> answer;
    permission.requestAccess([&](bool granted) { answer.set_value(granted); });
    return answer.get_future().get();
}

TEST(PulseMicrophonePermission, AuthorizedExactlyWhenSomethingCanBeCaptured) {
    test::PrivatePulseServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.whyNot();
    const test::TempDir dir;
    const auto file = dir.path() / "mic.wav";
    std::ofstream(file) << "RIFF";

    const struct {
        const char* name;
        PulseMicrophonePermission::Options options;
        bool authorized;
    } cases[] = {
        {"a readable stand-in file", {file, {"unix:/nonexistent/native"}}, true},
        {"a missing stand-in file", {dir.path() / "none.wav", {server.address()}}, false},
        {"a server with a source", {std::nullopt, {server.address()}}, true},
        {"a named source that is not there",
         {std::nullopt, {server.address(), "no_such_source"}},
         false},
        {"no server", {std::nullopt, {"unix:/nonexistent/native"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PulseMicrophonePermission permission(c.options);
        EXPECT_EQ(requestAndWait(permission), c.authorized);
        EXPECT_EQ(permission.authorizationStatus(),
                  c.authorized ? Status::authorized : Status::unknown);
    }
}

}  // namespace
}  // namespace drav::platform
