// The Wayland backend's clipboard and paste keystroke against a real compositor, with
// wl-clipboard's programs and a native Wayland text field as the other side.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/KeyEventPoster.h"
#include "platform/fake/FakePlatform.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/VirtualKeyboardKeyPoster.h"
#include "platform/wayland/WaylandConnection.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbServer.h"
#include "tests/wayland/SwaySession.h"

namespace drav {
namespace {

using namespace std::chrono_literals;
using platform::DataControlPasteboard;
using platform::KeyEventPoster;
using SteadyClock = std::chrono::steady_clock;

using test::readFile;

class WaylandBackendOnSway : public testing::Test {
protected:
    void SetUp() override {
        if (!test::SwaySession::isInstalled()) GTEST_SKIP() << "sway is not installed";
        if (!test::programExists("wl-copy")) GTEST_SKIP() << "wl-clipboard is not installed";
        sway = std::make_unique<test::SwaySession>();
        connection = std::make_shared<platform::WaylandConnection>(sway->waylandDisplay().c_str());
        ASSERT_TRUE(connection->isAvailable()) << connection->problem();
    }

    // Keeps our connection served (other programs read what we hold) until `done`.
    bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto deadline = SteadyClock::now() + limit;
        while (!done()) {
            if (SteadyClock::now() > deadline) return false;
            connection->dispatch(20ms);
        }
        return true;
    }

    // A program of the session, run to its end while we keep serving; its output.
    std::string runServing(const std::vector<std::string>& command) {
        const auto output = sway->state() / ("out-" + std::to_string(++runs));
        auto program = std::make_unique<test::SpawnedProgram>(sway->asUser(command),
                                                              sway->environment(), output);
        int status = -1;
        serveUntil([&] {
            status = program->waitForExit(0ms);
            return status != -1;
        });
        return readFile(output);
    }

    // Another program copies: wl-copy holds the selection until someone replaces it.
    std::unique_ptr<test::SpawnedProgram> copyElsewhere(const std::string& text,
                                                        const std::string& type = "") {
        std::vector<std::string> command = {"wl-copy", "--foreground"};
        if (!type.empty()) command.insert(command.end(), {"--type", type});
        command.push_back(text);
        return std::make_unique<test::SpawnedProgram>(sway->asUser(command), sway->environment(),
                                                      sway->state() / "wl-copy.log");
    }

    platform::FakePlatform fake;
    std::unique_ptr<test::SwaySession> sway;
    std::shared_ptr<platform::WaylandConnection> connection;
    int runs = 0;
};

TEST_F(WaylandBackendOnSway, ReadsAnotherProgramsCopyAndCountsEachChangeOnce) {
    DataControlPasteboard pasteboard(connection, fake.queue());
    ASSERT_TRUE(pasteboard.isAvailable());
    const auto before = pasteboard.changeCount();

    const std::string text = "Было в буфере — 🐈";
    auto owner = copyElsewhere(text);
    ASSERT_TRUE(serveUntil([&] { return pasteboard.changeCount() == before + 1; }));
    ASSERT_EQ(pasteboard.itemCount(), 1u);
    const auto types = pasteboard.types(0);
    EXPECT_NE(std::find(types.begin(), types.end(), "text/plain;charset=utf-8"), types.end());
    EXPECT_EQ(pasteboard.data(0, "text/plain;charset=utf-8"), text);
    EXPECT_EQ(pasteboard.data(0, "image/png"), std::nullopt);

    // Nothing else happened: reading changes nothing.
    connection->dispatch(200ms);
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
}

TEST_F(WaylandBackendOnSway, NativeProgramsPasteWhatWeSetAndOurOwnWritesCountOnceAtOnce) {
    DataControlPasteboard pasteboard(connection, fake.queue());
    ASSERT_TRUE(pasteboard.isAvailable());
    const auto before = pasteboard.changeCount();

    const std::string text = "Напомни мне завтра 🙂";
    pasteboard.setString(text);
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    EXPECT_EQ(runServing({"wl-paste", "--no-newline"}), text);
    // The compositor's announcement of our own selection is no change of someone else's.
    EXPECT_EQ(pasteboard.changeCount(), before + 1);

    // Every type of an item comes back to a reader, under the type it was written with.
    pasteboard.writeItems({{{"text/plain", "plain"}, {"text/html", "<b>rich</b>"}}});
    EXPECT_EQ(pasteboard.changeCount(), before + 2);
    EXPECT_EQ(runServing({"wl-paste", "--no-newline", "--type", "text/html"}), "<b>rich</b>");
    EXPECT_EQ(runServing({"wl-paste", "--no-newline", "--type", "text/plain"}), "plain");
    EXPECT_EQ(pasteboard.types(0), (std::vector<std::string>{"text/html", "text/plain"}));

    // Someone copies: that is one change, and the clipboard is theirs now.
    auto owner = copyElsewhere("чужое");
    ASSERT_TRUE(serveUntil([&] { return pasteboard.changeCount() == before + 3; }));
    EXPECT_EQ(pasteboard.data(0, "text/plain;charset=utf-8"), "чужое");

    pasteboard.clearContents();
    EXPECT_EQ(pasteboard.itemCount(), 0u);
    serveUntil([] { return false; }, 200ms);
    EXPECT_EQ(pasteboard.changeCount(), before + 4);
}

class PasteOnSway : public WaylandBackendOnSway {
protected:
    void SetUp() override {
        WaylandBackendOnSway::SetUp();
        if (IsSkipped()) return;
        // A keyboard stays plugged in before the target starts: the seat's first keyboard
        // would lose its first key.
        keyboard = std::make_unique<test::SpawnedProgram>(
            sway->asUser({sway->reachable(DRAV_TEST_KEYBOARD)}), sway->environment(),
            sway->state() / "kbd.log");
        ASSERT_TRUE(serveUntil([&] {
            return readFile(sway->state() / "kbd.log").find("ready") != std::string::npos;
        }));
        target = std::make_unique<test::SpawnedProgram>(
            sway->asUser(
                {sway->reachable(DRAV_TEST_TEXT_TARGET), (sway->state() / "target.txt").string()}),
            sway->environment({"QT_QPA_PLATFORM=wayland"}), sway->state() / "target.log");
        ASSERT_TRUE(serveUntil([&] {
            return readFile(sway->state() / "target.log").find("ready") != std::string::npos;
        })) << readFile(sway->state() / "target.log");
    }

    std::string targetText() const { return readFile(sway->state() / "target.txt"); }

    std::unique_ptr<test::SpawnedProgram> keyboard;
    std::unique_ptr<test::SpawnedProgram> target;
};

TEST_F(PasteOnSway, CtrlVFromOurKeyboardPastesOurClipboardIntoANativeProgram) {
    DataControlPasteboard pasteboard(connection, fake.queue());
    platform::VirtualKeyboardKeyPoster poster(connection);
    ASSERT_TRUE(poster.isAvailable());

    const std::string text = "Привет, мир! 日本語 🐈";
    pasteboard.setString(text);
    ASSERT_TRUE(poster.post({{KeyEventPoster::keyCodeV, true, KeyEventPoster::commandFlag},
                             {KeyEventPoster::keyCodeV, false, KeyEventPoster::commandFlag}}));
    EXPECT_TRUE(serveUntil([&] { return targetText() == text; })) << targetText();
    // XWayland takes our keymap over too, and must live with it.
    EXPECT_EQ(test::runProgram(sway->asUser({"env", "DISPLAY=" + sway->x11Display(), "xdpyinfo"})),
              0);

    // Our keyboard let go of Ctrl: the user's next key is a plain one.
    keyboard->say("down x");
    keyboard->say("up x");
    EXPECT_TRUE(serveUntil([&] { return targetText() == text + "x"; })) << targetText();
}

}  // namespace
}  // namespace drav
