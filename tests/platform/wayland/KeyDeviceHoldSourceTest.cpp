#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "platform/fake/FakePlatform.h"
#include "platform/wayland/KeyDeviceHoldSource.h"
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
        platform.queue().runUntilIdle();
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

    void send(int device, std::vector<std::pair<std::uint16_t, std::int32_t>> keys) {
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
        ASSERT_EQ(::write(devices[device][1], records.data(), size), static_cast<ssize_t>(size));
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

}  // namespace
}  // namespace drav::platform
