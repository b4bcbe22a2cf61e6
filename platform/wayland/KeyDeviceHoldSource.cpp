#include "platform/wayland/KeyDeviceHoldSource.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Platform.h"
#include "platform/StandInKeyTracker.h"
#include "platform/wayland/KeyDeviceEvents.h"
#include "platform/wayland/UsKeymap.h"

namespace drav::platform {
namespace {

constexpr std::size_t bitsPerLong = 8 * sizeof(unsigned long);
using KeyBits = std::array<unsigned long, KEY_MAX / bitsPerLong + 1>;

bool testBit(const KeyBits& bits, unsigned bit) {
    return (bits[bit / bitsPerLong] >> (bit % bitsPerLong)) & 1UL;
}

// A keyboard, not a mouse or a joystick: it reports keys below the button codes.
bool hasKeyboardKeys(int fd) {
    KeyBits types{}, keys{};
    if (::ioctl(fd, EVIOCGBIT(0, sizeof types), types.data()) < 0 || !testBit(types, EV_KEY))
        return false;
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys.data()) < 0) return false;
    for (unsigned code = KEY_ESC; code < BTN_MISC; ++code)
        if (testBit(keys, code)) return true;
    return false;
}

bool holdsKeyNow(int fd, std::uint16_t keyCode) {
    KeyBits down{};
    return ::ioctl(fd, EVIOCGKEY(sizeof down), down.data()) >= 0 && testBit(down, keyCode);
}

struct OpenedDevices {
    std::vector<int> keyboards;
    int opened = 0;     // devices opened at all
    int lastError = 0;  // errno of the last device that could not be opened
    bool anyDevice = false;
};

OpenedDevices openKeyboards(const std::filesystem::path& folder) {
    OpenedDevices result;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind("event", 0) != 0) continue;
        result.anyDevice = true;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            result.lastError = errno;
            continue;
        }
        ++result.opened;
        if (hasKeyboardKeys(fd))
            result.keyboards.push_back(fd);
        else
            ::close(fd);
    }
    return result;
}

// What keeps the user from the devices, in words the settings can show.
std::string whyNotReadable(const OpenedDevices& devices, const std::filesystem::path& folder) {
    if (!devices.anyDevice) return "no input devices in " + folder.string();
    if (devices.opened > 0) return "no keyboard among the input devices";
    if (devices.lastError != EACCES && devices.lastError != EPERM)
        return std::string("the input devices cannot be opened: ") +
               std::strerror(devices.lastError);
    const group* input = ::getgrnam("input");
    if (!input) return "the input devices cannot be opened, and there is no input group";
    const passwd* user = ::getpwuid(::getuid());
    for (char** member = input->gr_mem; user && *member; ++member)
        if (std::strcmp(*member, user->pw_name) == 0)
            return "the user is in the input group, but this session started before: log in "
                   "again";
    return "the user is not in the input group";
}

}  // namespace

// The handlers, shared with the tasks the reader posts: they do nothing once the source is gone.
struct KeyDeviceHoldSource::Delivery {
    Handlers handlers;
    std::function<void()> chord;
};

// Owns the device files; runs on the reader thread only.
struct KeyDeviceHoldSource::Reader {
    MainQueue* queue;
    std::weak_ptr<Delivery> delivery;
    std::vector<int> fds;
    int stopFd;
    KeyDeviceEvents events;

    void post(KeyDeviceEvents::Change change) {
        if (change == KeyDeviceEvents::Change::none) return;
        queue->post([weak = delivery, change] {
            const auto alive = weak.lock();
            if (!alive) return;
            const Handlers& handlers = alive->handlers;
            if (change == KeyDeviceEvents::Change::down && handlers.pressed) handlers.pressed();
            if (change == KeyDeviceEvents::Change::up && handlers.released) handlers.released();
            if (change == KeyDeviceEvents::Change::chord && alive->chord) alive->chord();
        });
    }

    void fail(std::string reason) {
        log().error("KeyDeviceHoldSource: " + reason);
        queue->post([weak = delivery, reason = std::move(reason)] {
            const auto alive = weak.lock();
            if (alive && alive->handlers.failed) alive->handlers.failed(reason);
        });
    }

    // Reads what the device has; false when it is gone.
    bool readDevice(int device) {
        std::array<input_event, 64> records;
        for (;;) {
            const ssize_t got = ::read(fds[device], records.data(), sizeof records);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return true;
            if (got <= 0) return false;
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
                post(events.feed(device, records[i]));
                if (events.needsResync(device))
                    post(events.resync(device, holdsKeyNow(fds[device], keyCode)));
            }
        }
    }

    void run() {
        std::vector<pollfd> watched;
        for (const int fd : fds) watched.push_back({fd, POLLIN, 0});
        watched.push_back({stopFd, POLLIN, 0});
        int live = static_cast<int>(fds.size());
        while (live > 0) {
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                fail(std::string("waiting for the key devices failed: ") + std::strerror(errno));
                break;
            }
            if (watched.back().revents) break;  // stopping
            for (int device = 0; device < static_cast<int>(fds.size()); ++device) {
                if (watched[device].fd < 0 || !watched[device].revents) continue;
                if (readDevice(device)) continue;
                // Unplugged: what it held is let go, and it is no longer watched.
                post(events.remove(device));
                watched[device].fd = -1;
                --live;
            }
        }
        if (live == 0) fail("every key device went away");
        for (const int fd : fds) ::close(fd);
    }

    std::uint16_t keyCode;
};

KeyDeviceHoldSource::KeyDeviceHoldSource(MainQueue& queue, std::uint16_t keyCode,
                                         std::filesystem::path folder)
    : queue_(queue), keyCode_(keyCode), folder_(std::move(folder)) {}

KeyDeviceHoldSource::~KeyDeviceHoldSource() {
    delivery_.reset();
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
}

void KeyDeviceHoldSource::onChord(std::function<void()> handler) {
    chord_ = std::move(handler);
    if (delivery_) delivery_->chord = chord_;
}

void KeyDeviceHoldSource::start(Handlers handlers) {
    delivery_ = std::make_shared<Delivery>(Delivery{std::move(handlers), chord_});
    const OpenedDevices devices = openKeyboards(folder_);
    if (devices.keyboards.empty()) {
        makeReader({})->fail(whyNotReadable(devices, folder_));
        return;
    }
    log().info("KeyDeviceHoldSource: reading " + std::to_string(devices.keyboards.size()) +
               " key devices");
    launch(makeReader(devices.keyboards));
}

void KeyDeviceHoldSource::startReading(Handlers handlers, std::vector<int> deviceFds) {
    delivery_ = std::make_shared<Delivery>(Delivery{std::move(handlers), chord_});
    launch(makeReader(std::move(deviceFds)));
}

std::unique_ptr<KeyDeviceHoldSource::Reader> KeyDeviceHoldSource::makeReader(
    std::vector<int> deviceFds) {
    return std::make_unique<Reader>(
        Reader{&queue_, delivery_, std::move(deviceFds), -1, KeyDeviceEvents(keyCode_), keyCode_});
}

void KeyDeviceHoldSource::launch(std::unique_ptr<Reader> reader) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        for (const int fd : reader->fds) ::close(fd);
        reader->fail(std::string("no event descriptor for the reader: ") + std::strerror(errno));
        return;
    }
    reader->stopFd = stopFd_;
    thread_ = std::thread([reader = std::move(reader)] { reader->run(); });
}

bool KeyDeviceHoldSource::mayReadKeyDevices(std::string* why, const std::filesystem::path& folder) {
    const OpenedDevices devices = openKeyboards(folder);
    for (const int fd : devices.keyboards) ::close(fd);
    if (!devices.keyboards.empty()) return true;
    if (why) *why = whyNotReadable(devices, folder);
    return false;
}

std::uint16_t KeyDeviceHoldSource::standInKeyCode() {
    const std::string name = StandInKeyTracker::keyName();
    if (const auto code = evdevCodeOfUsKeysymName(name)) return *code;
    log().error("KeyDeviceHoldSource: \"" + repairUtf8(name) + "\" names no key; " +
                StandInKeyTracker::defaultKeyName + " stands in for FN");
    return KEY_RIGHTCTRL;
}

}  // namespace drav::platform
