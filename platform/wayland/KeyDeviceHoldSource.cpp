/*
 * Reads keyboards on a thread of its own and posts the watched key's changes to the main queue.
 * start() or startReading() builds a Reader and launch() hands it to the thread, where run() polls
 * the devices, the folder watch and a stop descriptor. Records pass through KeyDeviceEvents, and
 * the resulting changes reach the handlers through a weakly held Delivery. The destructor drops
 * that Delivery, wakes the poll through stopFd_ and joins the thread before closing the
 * descriptor.
 */
#include "platform/wayland/KeyDeviceHoldSource.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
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
    // With 64-bit longs, code 97 (KEY_RIGHTCTRL) is bit 33 of element 1: 97 / 64 = 1, 97 % 64 =
    // 33.
    return (bits[bit / bitsPerLong] >> (bit % bitsPerLong)) & 1UL;
}

bool holdsKeyNow(int fd, std::uint16_t keyCode) {
    KeyBits down{};
    // The call returns a byte count on success, hence the >= 0. A device that cannot be asked
    // counts as not holding the key, so a resync then ends its hold rather than leaving it stuck.
    return ::ioctl(fd, EVIOCGKEY(sizeof down), down.data()) >= 0 && testBit(down, keyCode);
}

bool isDeviceName(const std::string& name) {
    return name.rfind("event", 0) == 0;
}

struct OpenedDevices {
    std::vector<std::pair<int, std::string>> keyboards;  // descriptor and file name
    int opened = 0;                                      // devices opened at all
    int lastError = 0;  // errno of the last device that could not be opened
    bool anyDevice = false;
};

// The descriptors in the result belong to the caller, who must close them; devices that fail the
// check are closed here.
OpenedDevices openKeyboards(const std::filesystem::path& folder,
                            const KeyDeviceHoldSource::KeyboardCheck& isKeyboard) {
    OpenedDevices result;
    std::error_code error;
    // A folder that cannot be listed gives an empty range, so anyDevice stays false and the reason
    // becomes "no input devices".
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!isDeviceName(name)) continue;
        result.anyDevice = true;
        // O_NONBLOCK matters to readDevice(), which reads until EAGAIN; a blocking descriptor
        // would stall the thread there.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            result.lastError = errno;
            continue;
        }
        ++result.opened;
        if (isKeyboard(fd))
            result.keyboards.emplace_back(fd, name);
        else
            ::close(fd);
    }
    return result;
}

// What keeps the user from the devices, in words the settings can show.
std::string whyNotReadable(const OpenedDevices& devices, const std::filesystem::path& folder) {
    if (!devices.anyDevice) return "no input devices in " + folder.string();
    // Tested before lastError, which may be set even though other devices opened: access works
    // then, and a keyboard is what is missing.
    if (devices.opened > 0) return "no keyboard among the input devices";
    if (devices.lastError != EACCES && devices.lastError != EPERM)
        return std::string("the input devices cannot be opened: ") +
               std::strerror(devices.lastError);
    const group* input = ::getgrnam("input");
    if (!input) return "the input devices cannot be opened, and there is no input group";
    const passwd* user = ::getpwuid(::getuid());
    // gr_mem is the group database's present list, while a process keeps the groups it got at
    // login. A user listed here who was still refused therefore has to log in again. The `user`
    // test covers a uid without a passwd entry.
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
    struct Device {
        int fd;
        int id;            // never reused, so a device plugged in later is one of its own
        std::string name;  // in the folder; empty for devices handed over
    };

    MainQueue* queue;
    // Weak, so that the source alone decides how long the handlers live; a task locks it just for
    // its own call.
    std::weak_ptr<Delivery> delivery;
    std::optional<std::uint16_t> keyCode;
    std::filesystem::path folder;  // empty: only the devices handed over are read
    KeyboardCheck isKeyboard;
    std::vector<Device> devices;
    // Borrowed from the source, which closes it after the join; finish() leaves it open.
    int stopFd = -1;
    int folderWatch = -1;
    int nextId = 0;
    std::optional<KeyDeviceEvents> events;

    void post(KeyDeviceEvents::Change change) {
        if (change == KeyDeviceEvents::Change::none) return;
        // The task captures copies and never `this`, because the Reader may be destroyed before
        // the main queue gets to it.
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

    // Takes ownership of fd: from here it is closed by run() when the device goes away, or by
    // finish().
    void add(int fd, std::string name) { devices.push_back({fd, nextId++, std::move(name)}); }

    // Watches the folder first, then opens what is there: a device that appears in between is
    // seen either way. False when no keyboard can be read now.
    bool openFolder() {
        folderWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // IN_ATTRIB is needed as well as IN_CREATE, since a new node may become readable only when
        // its permissions change afterwards.
        if (folderWatch >= 0 && ::inotify_add_watch(folderWatch, folder.c_str(),
                                                    IN_CREATE | IN_ATTRIB | IN_MOVED_TO) < 0) {
            // Saved because close() may overwrite errno, which the log message below still reads.
            const int error = errno;
            ::close(folderWatch);
            folderWatch = -1;
            errno = error;
        }
        if (folderWatch < 0)
            log().error(std::string("KeyDeviceHoldSource: keyboards plugged in later are not "
                                    "heard: ") +
                        std::strerror(errno));
        OpenedDevices opened = openKeyboards(folder, isKeyboard);
        // Ends the reader even when the folder watch works: with no keyboard at the start the
        // route fails, whereas losing the last one later just waits for another.
        if (opened.keyboards.empty()) {
            fail(whyNotReadable(opened, folder));
            return false;
        }
        for (auto& [fd, name] : opened.keyboards) add(fd, std::move(name));
        log().info("KeyDeviceHoldSource: reading " + std::to_string(devices.size()) +
                   " key devices");
        return true;
    }

    // Opens the keyboards the folder gained (a new node, or one whose permissions now let us).
    void openPluggedIn() {
        // The buffer is read as inotify_event records, so it needs their alignment.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(folderWatch, buffer, sizeof buffer);
            // The watch is non-blocking, so an emptied queue ends the loop here with EAGAIN.
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Records vary in length: a 16-byte header, then the padded name. "event5" is
                // padded to 16 bytes, so the next record starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len ? event->name : "";
                // A device already being read also raises events, for instance when its attributes
                // change. Opening it again would feed its records twice under two ids.
                if (!isDeviceName(name) ||
                    std::any_of(devices.begin(), devices.end(),
                                [&](const Device& device) { return device.name == name; }))
                    continue;
                const int fd = ::open((folder / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) continue;  // not ours yet: its permissions may follow
                if (!isKeyboard(fd)) {
                    ::close(fd);
                    continue;
                }
                add(fd, name);
                log().info("KeyDeviceHoldSource: reading the key device plugged in as " + name);
            }
        }
    }

    // Reads what the device has; false when it is gone.
    bool readDevice(const Device& device) {
        std::array<input_event, 64> records;
        for (;;) {
            const ssize_t got = ::read(device.fd, records.data(), sizeof records);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return true;
            // End of file or another error, such as ENODEV after unplugging, means the device is
            // gone.
            if (got <= 0) return false;
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
                post(events->feed(device.id, records[i]));
                // Asked after each record, so the state is read as soon as the report that ends an
                // overflow arrives. Lost records may have held the key's release, which no later
                // record would repeat.
                if (events->needsResync(device.id))
                    post(events->resync(device.id, holdsKeyNow(device.fd, *keyCode)));
            }
        }
    }

    void run() {
        // Must be settled before events is built and before readDevice() dereferences it.
        if (!keyCode) keyCode = standInKeyCode();
        events.emplace(*keyCode);
        if (!folder.empty() && !openFolder()) {
            // openFolder() has already posted the failure, so only the descriptors are left to
            // close.
            finish();
            return;
        }
        for (;;) {
            // Rebuilt each round because devices come and go. The order is fixed: devices first,
            // then the folder if watched, the stop descriptor last. With three devices and a
            // watch, the folder is at index 3 and the stop descriptor at 4.
            std::vector<pollfd> watched;
            for (const Device& device : devices) watched.push_back({device.fd, POLLIN, 0});
            if (folderWatch >= 0) watched.push_back({folderWatch, POLLIN, 0});
            watched.push_back({stopFd, POLLIN, 0});
            // No timeout: without the stop descriptor a quiet keyboard would keep the destructor
            // waiting in join().
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                fail(std::string("waiting for the key devices failed: ") + std::strerror(errno));
                break;
            }
            if (watched.back().revents) break;  // stopping
            // Taken before the loop below, which may shrink `devices` and so shift the index at
            // which the folder was entered.
            const bool plugged = folderWatch >= 0 && watched[devices.size()].revents;
            // Runs backwards so that erasing entry i leaves the lower entries lined up with
            // `watched`.
            for (std::size_t i = devices.size(); i-- > 0;) {
                // Any revents leads to a read, hang-ups and errors included; the read then decides
                // whether the device is gone.
                if (!watched[i].revents || readDevice(devices[i])) continue;
                // Unplugged: what it held is let go, and it is no longer watched.
                post(events->remove(devices[i].id));
                ::close(devices[i].fd);
                devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(i));
                if (devices.empty() && folderWatch >= 0)
                    log().info("KeyDeviceHoldSource: no key device left; waiting for one");
            }
            // Comes after the removals: a device replugged under its old name would otherwise be
            // skipped as already open.
            if (plugged) openPluggedIn();
            // Without a watch no new device can be noticed, so an empty list is final. With one,
            // the loop keeps waiting for a keyboard.
            if (devices.empty() && folderWatch < 0) {
                fail("every key device went away");
                break;
            }
        }
        finish();
    }

    // Also called by launch() when no thread starts, so that descriptors handed over are closed on
    // that path too.
    void finish() {
        for (const Device& device : devices) ::close(device.fd);
        devices.clear();
        if (folderWatch >= 0) ::close(folderWatch);
        folderWatch = -1;
    }
};

KeyDeviceHoldSource::KeyDeviceHoldSource(MainQueue& queue, std::optional<std::uint16_t> keyCode,
                                         std::filesystem::path folder, KeyboardCheck isKeyboard)
    : queue_(queue),
      keyCode_(keyCode),
      folder_(std::move(folder)),
      isKeyboard_(std::move(isKeyboard)) {}

KeyDeviceHoldSource::~KeyDeviceHoldSource() {
    // Dropped first, so tasks already queued, and those the reader posts until it stops, find no
    // handlers.
    delivery_.reset();
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Makes the eventfd readable, which wakes poll() in run().
        [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
        // The join has to precede the close below, since the reader polls stopFd_ until it
        // returns.
        thread_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
}

void KeyDeviceHoldSource::onChord(std::function<void()> handler) {
    // Kept in the source as well, so a handler set before start() is copied into the Delivery made
    // there; one set later replaces the copy in use.
    chord_ = std::move(handler);
    if (delivery_) delivery_->chord = chord_;
}

void KeyDeviceHoldSource::start(Handlers handlers) {
    delivery_ = std::make_shared<Delivery>(Delivery{std::move(handlers), chord_});
    // Opening the devices and watching for new ones happen on the reader thread.
    launch(makeReader({}, folder_));
}

void KeyDeviceHoldSource::startReading(Handlers handlers, std::vector<int> deviceFds) {
    delivery_ = std::make_shared<Delivery>(Delivery{std::move(handlers), chord_});
    // The empty folder path makes run() skip openFolder(), so no watch exists and the route fails
    // once these devices are gone.
    launch(makeReader(std::move(deviceFds), {}));
}

std::unique_ptr<KeyDeviceHoldSource::Reader> KeyDeviceHoldSource::makeReader(
    std::vector<int> deviceFds, std::filesystem::path folder) {
    auto reader = std::make_unique<Reader>();
    reader->queue = &queue_;
    reader->delivery = delivery_;
    reader->keyCode = keyCode_;
    reader->folder = std::move(folder);
    reader->isKeyboard = isKeyboard_;
    // The devices get an empty name, which no folder event can match.
    for (const int fd : deviceFds) reader->add(fd, {});
    return reader;
}

void KeyDeviceHoldSource::launch(std::unique_ptr<Reader> reader) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        reader->finish();
        reader->fail(std::string("no event descriptor for the reader: ") + std::strerror(errno));
        return;
    }
    reader->stopFd = stopFd_;
    // The thread's function owns the Reader, so it must not be touched from here on.
    thread_ = std::thread([reader = std::move(reader)] { reader->run(); });
}

bool KeyDeviceHoldSource::hasKeyboardKeys(int fd) {
    KeyBits types{}, keys{};
    // The first query, with type 0, asks which event types the device has; asking for its key
    // codes makes sense only if EV_KEY is among them.
    if (::ioctl(fd, EVIOCGBIT(0, sizeof types), types.data()) < 0 || !testBit(types, EV_KEY))
        return false;
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys.data()) < 0) return false;
    // Covers codes 1 to 255. A mouse whose only codes are buttons such as BTN_LEFT (0x110, 272)
    // fails, while a device with a single ordinary key passes.
    for (unsigned code = KEY_ESC; code < BTN_MISC; ++code)
        if (testBit(keys, code)) return true;
    return false;
}

bool KeyDeviceHoldSource::mayReadKeyDevices(std::string* why, const std::filesystem::path& folder) {
    // Really opens the devices, as the reader would, so the answer reflects actual access and not
    // just group membership; the descriptors are closed again at once.
    const OpenedDevices devices = openKeyboards(folder, hasKeyboardKeys);
    for (const auto& [fd, name] : devices.keyboards) ::close(fd);
    if (!devices.keyboards.empty()) return true;
    if (why) *why = whyNotReadable(devices, folder);
    return false;
}

std::uint16_t KeyDeviceHoldSource::standInKeyCode() {
    const std::string name = StandInKeyTracker::keyName();
    // An unknown name is logged and falls back to Right Ctrl, so the reader always gets a usable
    // code.
    if (const auto code = evdevCodeOfUsKeysymName(name)) return *code;
    log().error("KeyDeviceHoldSource: \"" + repairUtf8(name) + "\" names no key; " +
                StandInKeyTracker::defaultKeyName + " stands in for FN");
    return KEY_RIGHTCTRL;
}

}  // namespace drav::platform
