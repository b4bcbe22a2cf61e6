/*
 * Translates between evdev codes and key symbols by asking one US keymap, compiled on first use
 * and shared by both lookups. When it cannot be compiled, both return nothing, and no later call
 * tries again.
 */
#include "platform/wayland/UsKeymap.h"

#include <xkbcommon/xkbcommon.h>

namespace drav::platform {
namespace {

constexpr std::uint32_t evdevOffset = 8;  // xkb key codes are evdev codes + 8
// The same keymap also puts some symbols on high codes no keyboard sends.
constexpr std::uint32_t lastOrdinaryKeycode = 255;

xkb_keymap* usKeymap() {
    static xkb_keymap* const keymap = [] {
        // Keeps the XKB_DEFAULT_* environment variables from changing the layout.
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        if (!context) return static_cast<xkb_keymap*>(nullptr);
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        xkb_keymap* compiled =
            xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        // The keymap holds its own reference to the context, so this one can go.
        xkb_context_unref(context);
        return compiled;
    }();
    return keymap;
}

}  // namespace

std::optional<std::uint32_t> usKeysymOfEvdevCode(std::uint16_t evdevCode) {
    xkb_keymap* keymap = usKeymap();
    if (!keymap) return std::nullopt;
    const xkb_keysym_t* symbols = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, evdevCode + evdevOffset, 0, 0, &symbols) < 1)
        return std::nullopt;
    return symbols[0];
}

std::optional<std::uint16_t> evdevCodeOfUsKeysymName(const std::string& name) {
    xkb_keymap* keymap = usKeymap();
    const xkb_keysym_t wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (!keymap || wanted == XKB_KEY_NoSymbol) return std::nullopt;
    // The lowest matching code wins, and level 1 is the shifted symbol: "V" is found there on xkb
    // code 55, giving 55 - 8 = 47.
    for (std::uint32_t keycode = evdevOffset; keycode <= lastOrdinaryKeycode; ++keycode) {
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, level, &symbols);
            // A level that yields several symbols at once is no match for a single name.
            if (count == 1 && symbols[0] == wanted)
                return static_cast<std::uint16_t>(keycode - evdevOffset);
        }
    }
    return std::nullopt;
}

}  // namespace drav::platform
