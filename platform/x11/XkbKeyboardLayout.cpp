#include "platform/x11/XkbKeyboardLayout.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/MacKeyCodes.h"

namespace drav::platform {
namespace {

// xkb key codes are evdev codes + 8.
constexpr xkb_keycode_t evdevOffset = 8;
// The evdev code of the key at the position of A.
constexpr xkb_keycode_t letterAPosition = 30;

const char* orNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

std::string textOf(xkb_keymap* keymap, xkb_keycode_t keycode, unsigned group) {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, group, 0, &syms);
    if (count != 1) return {};
    char buffer[64];
    const int size = xkb_keysym_to_utf8(syms[0], buffer, sizeof buffer);
    // Size counts the terminating NUL; 0 means the keysym has no text (dead keys, modifiers).
    if (size <= 1) return {};
    return std::string(buffer, static_cast<std::size_t>(size - 1));
}

}  // namespace

XkbKeyboardLayout::XkbKeyboardLayout(const Names& names) {
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_) return;
    const xkb_rule_names rmlvo{orNull(names.rules), orNull(names.model), orNull(names.layout),
                               orNull(names.variant), orNull(names.options)};
    keymap_ = xkb_keymap_new_from_names(context_, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap_) return;
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap_);
    for (xkb_layout_index_t group = 0; group < groups; ++group) {
        const std::string a = textOf(keymap_, letterAPosition + evdevOffset, group);
        if (a.size() == 1 && static_cast<unsigned char>(a[0]) < 0x80) {
            group_ = group;
            break;
        }
    }
}

XkbKeyboardLayout::~XkbKeyboardLayout() {
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

std::optional<std::string> XkbKeyboardLayout::textOfKey(std::uint16_t keyCode) const {
    if (!keymap_) return std::nullopt;
    const auto evdev = evdevCodeOfMacKey(keyCode);
    if (!evdev) return std::nullopt;
    const xkb_keycode_t keycode = *evdev + evdevOffset;
    if (keycode > xkb_keymap_max_keycode(keymap_)) return std::nullopt;
    const unsigned groups = xkb_keymap_num_layouts_for_key(keymap_, keycode);
    if (groups == 0) return std::string();
    // A key with fewer groups than the keymap wraps around, as xkb does for such keys.
    return textOf(keymap_, keycode, group_ % groups);
}

}  // namespace drav::platform
