// The command line a Linux user tries first: the help, the version, a wrong option, and the
// compositor bindings' words, read before any window or the running instance is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "platform/Files.h"
#include "platform/InstanceChannel.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TempDir.h"

namespace drav {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ReadsEachFormOfTheArguments) {
    struct Case {
        std::vector<const char*> arguments;
        Action action;
        std::string url;
        const char* hotkeyMessage;
        std::string error;
    };
    const Case cases[] = {
        {{}, Action::start, "", nullptr, ""},
        {{"dravik://oauth/yandex?code=1"},
         Action::start,
         "dravik://oauth/yandex?code=1",
         nullptr,
         ""},
        // Anything that is no option is a URL candidate, checked (and ignored) later as before.
        {{"https://example.com"}, Action::start, "https://example.com", nullptr, ""},
        {{"--help"}, Action::help, "", nullptr, ""},
        {{"-h"}, Action::help, "", nullptr, ""},
        {{"--version"}, Action::version, "", nullptr, ""},
        {{"--press"}, Action::hotkey, "", platform::InstanceChannel::hotkeyPressMessage, ""},
        {{"--release"}, Action::hotkey, "", platform::InstanceChannel::hotkeyReleaseMessage, ""},
        {{"--verbose"}, Action::invalid, "", nullptr, "unknown option '--verbose'"},
        {{"-platform"}, Action::invalid, "", nullptr, "unknown option '-platform'"},
        {{"--press", "now"}, Action::invalid, "", nullptr, "unexpected argument 'now'"},
        {{"dravik://a", "dravik://b"},
         Action::invalid,
         "",
         nullptr,
         "unexpected argument 'dravik://b'"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"drav"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
        const auto line = CommandLine::parse(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.url, c.url);
        EXPECT_STREQ(line.hotkeyMessage, c.hotkeyMessage);
        EXPECT_EQ(line.error, c.error);
    }
}

// The real program, with no display and a fresh runtime folder: whatever starts the toolkit or
// reaches for the instance would fail without a display or leave the instance folder behind.
TEST(CommandLine, TheProgramAnswersHelpVersionAndWrongOptionsWithoutStarting) {
    struct Case {
        const char* argument;
        int status;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"--help",
         0,
         {"Usage: drav [dravik://...]", "--press | --release", "drav-hotkey", "DRAV_FN_KEY",
          "DRAV_MIC_FILE", "DRAV_UPDATE_FEED", "DRAV_WEB_HOST", "DRAV_SPEECH_HOST",
          "DRAV_OPENROUTER_HOST", "DRAV_YANDEX_OAUTH_HOST"}},
        {"--version", 0, {"drav " DRAV_EXPECTED_VERSION " (build " DRAV_EXPECTED_BUILD ")\n"}},
        {"--no-such-option", 2, {"drav: unknown option '--no-such-option'", "drav --help"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        test::TempDir runtime;
        test::SpawnedProgram program(
            {DRAV_BINARY, c.argument},
            {"XDG_RUNTIME_DIR=" + runtime.path().string(), "HOME=" + runtime.path().string()},
            runtime / "out");
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.waitForExit(), c.status);
        const std::string printed = platform::readFile(runtime / "out");
        for (const auto& text : c.printed)
            EXPECT_NE(printed.find(text), std::string::npos) << "missing: " << text << "\n"
                                                             << printed;
        EXPECT_FALSE(std::filesystem::exists(runtime / "drav")) << "the instance was reached";
    }
}

}  // namespace
}  // namespace drav
