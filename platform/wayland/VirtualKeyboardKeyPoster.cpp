#include "platform/wayland/VirtualKeyboardKeyPoster.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "base/Log.h"
#include "platform/Platform.h"
#include "platform/wayland/WaylandConnection.h"
#include "virtual-keyboard-unstable-v1-client.h"

namespace drav::platform {
namespace {

constexpr std::uint32_t evdevLeftCtrl = 29;
constexpr std::uint32_t evdevV = 47;

// A plain US keyboard, whatever the user's layout: our Ctrl and V keys are then those of its
// evdev codes. A whole keyboard rather than just the two keys, since XWayland takes the keymap
// over when an X11 window has the focus, and it does not survive a keymap that lacks the keys
// and indicators of a real keyboard.
struct Keymap {
    std::string text;
    std::uint32_t controlMask = 0;
};

const Keymap& uploadedKeymap() {
    static const Keymap keymap = [] {
        Keymap result;
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!context) return result;
        const xkb_rule_names rules{"evdev", "pc105", "us", "", ""};
        if (xkb_keymap* map =
                xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
            if (char* text = xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1)) {
                result.text = text;
                std::free(text);
            }
            const xkb_mod_index_t index = xkb_keymap_mod_get_index(map, XKB_MOD_NAME_CTRL);
            if (index != XKB_MOD_INVALID) result.controlMask = 1u << index;
            xkb_keymap_unref(map);
        }
        xkb_context_unref(context);
        return result;
    }();
    return keymap;
}

std::uint32_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

const std::string& VirtualKeyboardKeyPoster::keymap() {
    return uploadedKeymap().text;
}

std::vector<VirtualKeyboardKeyPoster::Step> VirtualKeyboardKeyPoster::steps(
    const std::vector<KeyEvent>& events) {
    const std::uint32_t control = uploadedKeymap().controlMask;
    std::vector<Step> result;
    bool controlDown = false, vDown = false;
    auto releaseV = [&] {
        if (vDown) result.push_back({evdevV, false, controlDown ? control : 0});
        vDown = false;
    };
    auto releaseControl = [&] {
        releaseV();
        if (controlDown) result.push_back({evdevLeftCtrl, false, 0});
        controlDown = false;
    };
    for (const auto& event : events) {
        if (event.keyCode != keyCodeV || event.flags != commandFlag) continue;
        if (event.keyDown) {
            releaseControl();  // a second press without a release: end the first one
            result.push_back({evdevLeftCtrl, true, control});
            result.push_back({evdevV, true, control});
            controlDown = vDown = true;
        } else {
            releaseControl();
        }
    }
    releaseControl();
    return result;
}

VirtualKeyboardKeyPoster::VirtualKeyboardKeyPoster(std::shared_ptr<WaylandConnection> connection)
    : connection_(std::move(connection)) {
    if (!connection_->isAvailable() || !connection_->virtualKeyboardManager() ||
        !connection_->seat())
        return;
    const std::string& text = keymap();
    if (text.empty()) {
        log().error("KeyEventPoster: no US keymap to give our virtual keyboard");
        return;
    }
    // The keymap travels as a file the compositor maps, with its terminating NUL.
    const int fd = memfd_create("drav-keymap", MFD_CLOEXEC);
    if (fd < 0) return;
    const bool written =
        write(fd, text.c_str(), text.size() + 1) == static_cast<ssize_t>(text.size() + 1);
    if (written) {
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
            connection_->virtualKeyboardManager(), connection_->seat());
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       static_cast<std::uint32_t>(text.size() + 1));
    }
    close(fd);
    // A compositor that refuses us ends the connection; the roundtrip finds out now.
    if (keyboard_ && !connection_->roundtrip()) keyboard_ = nullptr;
}

VirtualKeyboardKeyPoster::~VirtualKeyboardKeyPoster() {
    if (keyboard_ && connection_->isAvailable()) {
        zwp_virtual_keyboard_v1_destroy(keyboard_);
        connection_->flush();
    }
}

bool VirtualKeyboardKeyPoster::isAvailable() const {
    return keyboard_ && connection_->isAvailable();
}

bool VirtualKeyboardKeyPoster::post(const std::vector<KeyEvent>& events) {
    if (!isAvailable()) return false;
    for (const auto& step : steps(events)) {
        zwp_virtual_keyboard_v1_key(
            keyboard_, nowMs(), step.evdevCode,
            step.pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(keyboard_, step.modifiersAfter, 0, 0, 0);
    }
    if (!connection_->flush()) {
        log().error("KeyEventPoster: the compositor connection broke: " + connection_->problem());
        return false;
    }
    return true;
}

}  // namespace drav::platform
