// The Wayland backend's clipboard and paste keystroke against a real compositor, with
// wl-clipboard's programs and a native Wayland text field as the other side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/HotkeyHandOver.h"
#include "platform/KeyEventPoster.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePlatform.h"
#include "platform/wayland/CompositorBindingHoldSource.h"
#include "platform/wayland/DataControlPasteboard.h"
#include "platform/wayland/VirtualKeyboardKeyPoster.h"
#include "platform/wayland/WaylandConnection.h"
#include "tests/support/TempDir.h"
#include "tests/support/Tier.h"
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
        if (!test::SwaySession::isInstalled()) DRAV_TIER_UNAVAILABLE("sway is not installed");
        if (!test::programExists("wl-copy")) DRAV_TIER_UNAVAILABLE("wl-clipboard is not installed");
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

// Mended: a copy made in one of our own windows comes back through the compositor's X11 bridge
// as another program's, and reading it through the compositor waited for our own main thread:
// a 1 s freeze, and a snapshot without the user's text. It is read from our windows' clipboard;
// a later copy elsewhere is read through the compositor again.
TEST_F(WaylandBackendOnSway, MendedACopyFromOurOwnWindowIsReadFromOurOwnClipboard) {
    auto own = std::make_shared<platform::FakePasteboard>();
    bool ownsClipboard = false;
    DataControlPasteboard pasteboard(connection, fake.queue(),
                                     {own, [&ownsClipboard] { return ownsClipboard; }});
    ASSERT_TRUE(pasteboard.isAvailable());
    const auto before = pasteboard.changeCount();

    // Our window copies; the bridge makes it the seat's selection (wl-copy stands in for it).
    own->simulateUserCopy("из нашего окна");
    ownsClipboard = true;
    auto bridged = copyElsewhere("как это видит мост");
    ASSERT_TRUE(serveUntil([&] { return pasteboard.changeCount() == before + 1; }));
    const auto started = SteadyClock::now();
    EXPECT_EQ(pasteboard.types(0), (std::vector<std::string>{"text/plain"}));
    EXPECT_EQ(pasteboard.data(0, "text/plain"), "из нашего окна");
    EXPECT_LT(SteadyClock::now() - started, DataControlPasteboard::ownerTimeout);

    // Another program copies; our window still thinks the X11 clipboard is its own.
    auto other = copyElsewhere("чужое");
    ASSERT_TRUE(serveUntil([&] { return pasteboard.changeCount() == before + 2; }));
    EXPECT_EQ(pasteboard.data(0, "text/plain;charset=utf-8"), "чужое");
}

// Mended: with the compositor gone, a write reported success and the clipboard claimed our text.
TEST_F(WaylandBackendOnSway, MendedAWriteAfterTheCompositorWentAwayFails) {
    DataControlPasteboard pasteboard(connection, fake.queue());
    ASSERT_TRUE(pasteboard.setString("до"));
    // The compositor's announcement of it is taken in, as the program's loop would.
    ASSERT_TRUE(connection->roundtrip());
    const auto before = pasteboard.changeCount();
    sway.reset();
    connection->dispatch(200ms);
    EXPECT_FALSE(pasteboard.setString("после"));
    EXPECT_FALSE(pasteboard.writeItems({{{"text/plain", "после"}}}));
    EXPECT_EQ(pasteboard.changeCount(), before);
    EXPECT_NE(pasteboard.data(0, "text/plain"), "после");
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

// The lines the program prints for sway, put into its configuration as a user does and read by
// sway itself: each key runs the hand-over at its exact path, whatever the folder's name holds.
TEST_F(WaylandBackendOnSway, TheBindingLinesRunTheHandOverAtItsExactPath) {
    const std::string folderNames[] = {"my apps", "say \"hi\"", "o'neil",
                                       "o'neil's \"apps\" $HOME \\ `x`"};
    const auto ran = sway->state() / "ran.log";
    std::vector<std::string> expected;
    {
        std::ofstream config(sway->state() / "sway.config", std::ios::app);
        int key = 0;
        for (const auto& name : folderNames) {
            const auto folder = sway->state() / name;
            std::filesystem::create_directory(folder);
            // Stands in for the hand-over: says where it was run from and with what.
            const auto program = folder / platform::HotkeyHandOver::programName;
            std::ofstream(program)
                << "#!/bin/sh\nprintf '%s %s\\n' \"$0\" \"$*\" >>'" << ran.string() << "'\n";
            std::filesystem::permissions(program, std::filesystem::perms(0755));
            sway->hand(folder);
            sway->hand(program);
            for (const auto& line : platform::CompositorBindingHoldSource::swayLines(
                     program, "F" + std::to_string(++key)))
                config << line << "\n";
            expected.push_back(program.string() + " --press");
            expected.push_back(program.string() + " --release");
        }
    }
    ASSERT_TRUE(sway->swaymsg("reload")) << readFile(sway->state() / "sway.log");
    test::SpawnedProgram keyboard(sway->asUser({sway->reachable(DRAV_TEST_KEYBOARD)}),
                                  sway->environment(), sway->state() / "kbd.log");
    ASSERT_TRUE(serveUntil(
        [&] { return readFile(sway->state() / "kbd.log").find("ready") != std::string::npos; }));

    std::vector<std::string> seen;
    for (std::size_t key = 1; key <= std::size(folderNames); ++key) {
        keyboard.say("down F" + std::to_string(key));
        keyboard.say("up F" + std::to_string(key));
        ASSERT_TRUE(serveUntil([&] {
            std::istringstream lines(readFile(ran));
            seen.clear();
            for (std::string line; std::getline(lines, line);) seen.push_back(line);
            return seen.size() >= 2 * key;
        })) << "key F"
            << key << " ran nothing; sway said:\n"
            << readFile(sway->state() / "sway.log");
    }
    // Press and release are two processes: either may write first.
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

// Mended: the compositor's request for our data waited for the main thread, which may sit in X11
// round trips for half a second; the clipboard's restore then replaced the source and the target
// read nothing. Here the main thread dispatches nothing at all from the keystroke to the restore.
TEST_F(PasteOnSway, MendedAPasteArrivesWhileTheMainThreadIsBusyAndTheReadIsReported) {
    DataControlPasteboard pasteboard(connection, fake.queue());
    platform::VirtualKeyboardKeyPoster poster(connection);
    ASSERT_TRUE(poster.isAvailable());
    std::vector<std::int64_t> reads;
    auto seen = pasteboard.read.connect([&](std::int64_t write) { reads.push_back(write); });

    const std::string previous = "Было в буфере — 🐈";
    const std::string text = "Напомни мне завтра позвонить 📞";
    for (int paste = 1; paste <= 3; ++paste) {
        SCOPED_TRACE(paste);
        ASSERT_TRUE(pasteboard.setString(text));
        const auto ours = pasteboard.changeCount();
        ASSERT_TRUE(poster.post({{KeyEventPoster::keyCodeV, true, KeyEventPoster::commandFlag},
                                 {KeyEventPoster::keyCodeV, false, KeyEventPoster::commandFlag}}));
        std::string expected;
        for (int i = 0; i < paste; ++i) expected += text;
        const auto deadline = SteadyClock::now() + 20s;
        while (targetText() != expected && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(targetText(), expected);
        // The restore comes at last, and the read the thread saw reaches the main queue.
        ASSERT_TRUE(pasteboard.writeItems({{{"text/plain", previous}}}));
        fake.queue().runUntil([&] { return !reads.empty() && reads.back() == ours; });
        EXPECT_EQ(reads, (std::vector<std::int64_t>{ours}));
        reads.clear();
    }
    EXPECT_EQ(runServing({"wl-paste", "--no-newline"}), previous);
}

// A write begun for a selection that was replaced meanwhile still goes out in full: a reader of
// a large item that takes its time gets every byte.
TEST_F(WaylandBackendOnSway, AReplacedSelectionStillWritesAReadBegunBeforeInFull) {
    DataControlPasteboard pasteboard(connection, fake.queue());
    std::string large(4 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(pasteboard.setString(large));
    // wl-paste writes into a pipe nobody empties until the test says so.
    const auto folder = sway->state();
    const std::string script = "sh -c 'echo $$ > " + (folder / "paste.pid").string() +
                               "; exec wl-paste --no-newline' | (while [ ! -e " +
                               (folder / "go").string() + " ]; do sleep 0.05; done; cat > " +
                               (folder / "large.out").string() + ")";
    test::SpawnedProgram reader(sway->asUser({"sh", "-c", script}), sway->environment(),
                                folder / "large.log");
    // Blocked on its full output pipe: it has begun taking our bytes.
    const auto deadline = SteadyClock::now() + 20s;
    // (wl-paste hands the copying to a child of its own.)
    auto readerBlocked = [&] {
        std::string pid = readFile(folder / "paste.pid");
        if (pid.empty() || pid.back() != '\n') return false;
        pid.pop_back();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string stat = readFile(entry.path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(stat.substr(close + 2));
            std::string state, parent;
            fields >> state >> parent;
            if ((entry.path().filename() == pid || parent == pid) &&
                readFile(entry.path() / "wchan").find("pipe_write") != std::string::npos)
                return true;
        }
        return false;
    };
    while (!readerBlocked() && SteadyClock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(readerBlocked());

    ASSERT_TRUE(pasteboard.setString("другое"));
    EXPECT_EQ(runServing({"wl-paste", "--no-newline"}), "другое");
    std::ofstream(folder / "go").put('\n');
    EXPECT_EQ(reader.waitForExit(20s), 0) << readFile(folder / "large.log");
    const std::string received = readFile(folder / "large.out");
    EXPECT_EQ(received.size(), large.size());
    EXPECT_TRUE(received == large);
}

}  // namespace
}  // namespace drav
