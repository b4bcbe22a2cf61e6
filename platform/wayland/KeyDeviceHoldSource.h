#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/MainQueue.h"
#include "platform/wayland/HoldSource.h"

namespace drav::platform {

// The FN stand-in read straight from the key devices (/dev/input/event*), the one way to hold a
// lone modifier such as Right Ctrl where the desktop passes no key of other programs to us. It
// needs read access to the devices (the `input` group), which exposes every key typed, so it
// runs only when the user turned it on. A reader thread opens and watches every device with
// keyboard keys, and those plugged in later (it watches the folder); only the stand-in's
// changes, and the fact of a chord, reach the main queue.
class KeyDeviceHoldSource : public HoldSource {
public:
    static constexpr const char* deviceFolder = "/dev/input";
    // Whether an open device is a keyboard.
    using KeyboardCheck = std::function<bool(int fd)>;

    // `keyCode` is an evdev code; none means the FN stand-in's, worked out on the reader thread
    // (it takes a keymap).
    explicit KeyDeviceHoldSource(MainQueue& queue,
                                 std::optional<std::uint16_t> keyCode = std::nullopt,
                                 std::filesystem::path folder = deviceFolder,
                                 KeyboardCheck isKeyboard = hasKeyboardKeys);
    ~KeyDeviceHoldSource() override;
    KeyDeviceHoldSource(const KeyDeviceHoldSource&) = delete;
    KeyDeviceHoldSource& operator=(const KeyDeviceHoldSource&) = delete;

    // Fails (on the queue) when no key device can be read at the start.
    void start(Handlers handlers) override;
    // Reads these open device files (taking them over) instead of the folder's devices: what
    // start() does once it has opened them. Call once.
    void startReading(Handlers handlers, std::vector<int> deviceFds);
    // Another key went down while the stand-in was held: the press is a shortcut such as
    // Right Ctrl+C, not a gesture. Reported once per press, between its press and release.
    void onChord(std::function<void()> handler);

    // Whether this user can read the key devices; otherwise `why` says what to do about it.
    static bool mayReadKeyDevices(std::string* why,
                                  const std::filesystem::path& folder = deviceFolder);
    // The stand-in's evdev code: the key DRAV_FN_KEY names (an X keysym name), else Right Ctrl.
    static std::uint16_t standInKeyCode();
    // A keyboard, not a mouse or a joystick: the device reports keys below the button codes.
    static bool hasKeyboardKeys(int fd);

private:
    struct Delivery;
    struct Reader;

    std::unique_ptr<Reader> makeReader(std::vector<int> deviceFds, std::filesystem::path folder);
    void launch(std::unique_ptr<Reader> reader);

    MainQueue& queue_;
    const std::optional<std::uint16_t> keyCode_;
    const std::filesystem::path folder_;
    const KeyboardCheck isKeyboard_;
    std::function<void()> chord_;
    std::shared_ptr<Delivery> delivery_;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace drav::platform
