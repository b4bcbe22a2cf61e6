#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "platform/fake/FakePlatform.h"
#include "platform/wayland/KeyDeviceHoldSource.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace drav::platform {
namespace {

// There are no key devices on the test machines: what can be checked is how the source says
// that it cannot read any, and which key it watches.
TEST(KeyDeviceHoldSource, SaysWhyNoKeyDeviceCanBeRead) {
    struct Case {
        std::vector<const char*> files;
        const char* why;
    };
    const Case cases[] = {
        {{}, "no input devices in "},
        // Opened, but not a device: no keyboard answers the key-bits query.
        {{"event0", "mice"}, "no keyboard among the input devices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir folder;
        for (const char* file : c.files) std::ofstream(folder / file) << "not a device";

        std::string why;
        EXPECT_FALSE(KeyDeviceHoldSource::mayReadKeyDevices(&why, folder.path()));
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;

        FakePlatform platform;
        std::vector<std::string> events;
        KeyDeviceHoldSource source(platform.queue(), KEY_RIGHTCTRL, folder.path());
        source.start({[&] { events.push_back("pressed"); }, [&] { events.push_back("released"); },
                      [&](const std::string& reason) { events.push_back(reason); }});
        platform.queue().runUntil([&] { return !events.empty(); });
        EXPECT_EQ(events, std::vector<std::string>{why});
    }
}

TEST(KeyDeviceHoldSource, TheStandInKeyFollowsDravFnKey) {
    struct Case {
        std::optional<std::string> variable;
        std::uint16_t code;
    };
    const Case cases[] = {
        {std::nullopt, KEY_RIGHTCTRL}, {"", KEY_RIGHTCTRL},  {"Super_R", KEY_RIGHTMETA},
        {"Alt_R", KEY_RIGHTALT},       {"Pause", KEY_PAUSE}, {"NoSuchKey", KEY_RIGHTCTRL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        FakePlatform platform;
        test::ScopedEnvironment environment("DRAV_FN_KEY", c.variable);
        EXPECT_EQ(KeyDeviceHoldSource::standInKeyCode(), c.code);
    }
}

// Writes key records, each in a report of its own, as a keyboard's device file delivers them.
void writeKeys(int fd, const std::vector<std::pair<std::uint16_t, std::int32_t>>& keys) {
    std::vector<input_event> records;
    for (const auto& [code, value] : keys) {
        input_event event{};
        event.type = EV_KEY;
        event.code = code;
        event.value = value;
        records.push_back(event);
        records.push_back(input_event{{}, EV_SYN, SYN_REPORT, 0});
    }
    const auto size = records.size() * sizeof(input_event);
    ASSERT_EQ(::write(fd, records.data(), size), static_cast<ssize_t>(size));
}

// Pipes stand in for two keyboards: the reader thread gets their recorded records as it would
// get a device's, and a closed pipe reads like an unplugged device.
class KeyDeviceReaderTest : public testing::Test {
protected:
    void SetUp() override {
        for (auto& device : devices) ASSERT_EQ(::pipe2(device, O_CLOEXEC | O_NONBLOCK), 0);
        source.onChord([this] { events.push_back("chord"); });
        source.startReading(
            {[this] { events.push_back("pressed"); }, [this] { events.push_back("released"); },
             [this](const std::string& reason) { events.push_back(reason); }},
            {devices[0][0], devices[1][0]});
    }
    void TearDown() override {
        for (auto& device : devices)
            if (device[1] >= 0) ::close(device[1]);
    }

    void send(int device, const std::vector<std::pair<std::uint16_t, std::int32_t>>& keys) {
        writeKeys(devices[device][1], keys);
    }
    void unplug(int device) {
        ::close(devices[device][1]);
        devices[device][1] = -1;
    }
    bool eventCountIs(std::size_t count) {
        return queue().runUntil([&] { return events.size() >= count; }) && events.size() == count;
    }
    ManualMainQueue& queue() { return platform.queue(); }

    FakePlatform platform;
    int devices[2][2] = {{-1, -1}, {-1, -1}};
    std::vector<std::string> events;
    KeyDeviceHoldSource source{platform.queue(), KEY_RIGHTCTRL};
};

TEST_F(KeyDeviceReaderTest, ReportsTheHoldsAndChordsOfEveryKeyboard) {
    send(0, {{KEY_RIGHTCTRL, 1}, {KEY_RIGHTCTRL, 2}, {KEY_RIGHTCTRL, 2}, {KEY_RIGHTCTRL, 0}});
    ASSERT_TRUE(eventCountIs(2));
    // Each device is read on its own, so the test waits for each step before the next.
    send(0, {{KEY_RIGHTCTRL, 1}});
    ASSERT_TRUE(eventCountIs(3));
    send(1, {{KEY_C, 1}, {KEY_C, 0}, {KEY_V, 1}});
    ASSERT_TRUE(eventCountIs(4));
    send(0, {{KEY_RIGHTCTRL, 0}});
    ASSERT_TRUE(eventCountIs(5));
    EXPECT_EQ(events,
              (std::vector<std::string>{"pressed", "released", "pressed", "chord", "released"}));
}

TEST_F(KeyDeviceReaderTest, AnUnpluggedKeyboardLetsGoAndTheLastOneFails) {
    send(0, {{KEY_RIGHTCTRL, 1}});
    ASSERT_TRUE(eventCountIs(1));
    unplug(0);
    ASSERT_TRUE(eventCountIs(2));
    unplug(1);
    ASSERT_TRUE(eventCountIs(3));
    EXPECT_EQ(events,
              (std::vector<std::string>{"pressed", "released", "every key device went away"}));
}

// A folder of our own stands in for /dev/input, and FIFOs in it for key devices: the source
// watches the folder through inotify, opens what appears there and reads what the test writes.
// A FIFO answers no key-bits query, so here every node counts as a keyboard.
class KeyDeviceFolderTest : public testing::Test {
protected:
    void TearDown() override {
        for (const auto& [name, writer] : writers) ::close(writer);
    }

    // A keyboard is plugged in: its node appears, ready, under its name. Returns the end the test
    // writes its keys to.
    int plug(const std::string& name) {
        const auto staged = folder / ("staged-" + name);
        EXPECT_EQ(::mkfifo(staged.c_str(), 0600), 0) << std::strerror(errno);
        // Read and write, so the node has a writer as long as the test keeps it: a reader that
        // found none would read its end at once.
        const int writer = ::open(staged.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        std::filesystem::rename(staged, folder / name);
        return writers[name] = writer;
    }
    // Unplugged: the node goes, and its reader reads the end of it.
    void unplug(const std::string& name) {
        std::filesystem::remove(folder / name);
        ::close(writers[name]);
        writers.erase(name);
    }
    void start() {
        source.start({[this] { events.push_back("pressed"); },
                      [this] { events.push_back("released"); },
                      [this](const std::string& reason) { events.push_back(reason); }});
    }
    // The reader thread logs without posting anything: wait for its lines with eventually().
    int logged(const std::string& text) {
        int count = 0;
        for (const auto& line : platform.log().lines()) count += line.text == text;
        return count;
    }
    bool eventCountIs(std::size_t count) {
        return queue().runUntil([&] { return events.size() >= count; }) && events.size() == count;
    }
    ManualMainQueue& queue() { return platform.queue(); }

    FakePlatform platform;
    test::TempDir folder;
    std::map<std::string, int> writers;
    std::vector<std::string> events;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> checkedOnMainThread{0};
    // The stand-in key is worked out by the source (Right Ctrl: DRAV_FN_KEY is not set here).
    KeyDeviceHoldSource source{platform.queue(), std::nullopt, folder.path(), [this](int) {
                                   checkedOnMainThread += std::this_thread::get_id() == mainThread;
                                   return true;
                               }};
};

TEST_F(KeyDeviceFolderTest,
       AKeyboardPluggedInAfterTheStartIsHeardAndNothingIsOpenedOnTheMainThread) {
    plug("event0");
    start();
    ASSERT_TRUE(test::eventually(
        [&] { return logged("KeyDeviceHoldSource: reading 1 key devices") == 1; }));

    const std::string pluggedIn =
        "KeyDeviceHoldSource: reading the key device plugged in as event7";
    const int second = plug("event7");
    ASSERT_TRUE(test::eventually([&] { return logged(pluggedIn) == 1; }));
    writeKeys(second, {{KEY_RIGHTCTRL, 1}, {KEY_RIGHTCTRL, 0}});
    ASSERT_TRUE(eventCountIs(2));

    // With every keyboard gone the source waits for the next one rather than failing; a device
    // that comes under a name used before is a new one.
    unplug("event0");
    unplug("event7");
    ASSERT_TRUE(test::eventually(
        [&] { return logged("KeyDeviceHoldSource: no key device left; waiting for one") == 1; }));
    const int third = plug("event7");
    ASSERT_TRUE(test::eventually([&] { return logged(pluggedIn) == 2; }));
    writeKeys(third, {{KEY_RIGHTCTRL, 1}});
    ASSERT_TRUE(eventCountIs(3));
    EXPECT_EQ(events, (std::vector<std::string>{"pressed", "released", "pressed"}));
    EXPECT_EQ(checkedOnMainThread, 0);
}

}  // namespace
}  // namespace drav::platform
