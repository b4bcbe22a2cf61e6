/*
 * Checks a paste through the virtual keyboard in two halves: that platform-neutral key events
 * become the right list of key steps, and that the poster's own keymap gives those same key codes
 * the meaning Ctrl and V. Both tests use the codes and mask below, which ties the steps to the
 * keymap. Neither needs a compositor: one calls a static function, the other compiles the keymap
 * text with xkbcommon alone.
 */
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/wayland/VirtualKeyboardKeyPoster.h"

namespace drav::platform {
namespace {

using Step = VirtualKeyboardKeyPoster::Step;
constexpr std::uint16_t v = KeyEventPoster::keyCodeV;
constexpr std::uint64_t command = KeyEventPoster::commandFlag;
constexpr std::uint32_t control = 1u << 2;  // Control in every XKB keymap
// XKB numbers the same keys 8 higher, hence the + 8 in the keymap test: 29 becomes 37 and 47
// becomes 55.
constexpr std::uint32_t leftCtrl = 29, keyV = 47;

TEST(VirtualKeyboardSteps, ThePasteIsCtrlVAndEveryKeyDownIsFollowedByItsKeyUp) {
    const std::vector<Step> paste = {{leftCtrl, true, control},
                                     {keyV, true, control},
                                     {keyV, false, control},
                                     {leftCtrl, false, 0}};
    struct Case {
        const char* what;
        std::vector<KeyEventPoster::KeyEvent> events;
        std::vector<Step> steps;
    };
    // The down alone makes the whole chord and the up adds nothing, so no key stays held when an
    // up goes missing. Two downs and one up therefore give eight steps, not four.
    const Case cases[] = {
        {"down and up", {{v, true, command}, {v, false, command}}, paste},
        {"a down that no up follows", {{v, true, command}}, paste},
        {"an up alone", {{v, false, command}}, {}},
        {"two downs",
         {{v, true, command}, {v, true, command}, {v, false, command}},
         [&] {
             auto twice = paste;
             twice.insert(twice.end(), paste.begin(), paste.end());
             return twice;
         }()},
        {"another key", {{8, true, command}, {8, false, command}}, {}},
        {"V without the command flag", {{v, true, 0}, {v, false, 0}}, {}},
        {"V with command and shift", {{v, true, command | 0x20000}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VirtualKeyboardKeyPoster::steps(c.events), c.steps);
    }
}

TEST(VirtualKeyboardSteps, OurKeymapGivesThoseKeysControlAndV) {
    const std::string& text = VirtualKeyboardKeyPoster::keymap();
    ASSERT_FALSE(text.empty());
    // Without include paths the keymap has to compile from its own text, whatever XKB data is
    // installed.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(keymap, nullptr);
    xkb_state* state = xkb_state_new(keymap);
    EXPECT_EQ(xkb_state_key_get_one_sym(state, keyV + 8), XKB_KEY_v);
    EXPECT_EQ(xkb_state_key_get_one_sym(state, leftCtrl + 8), XKB_KEY_Control_L);
    xkb_state_update_key(state, leftCtrl + 8, XKB_KEY_DOWN);
    EXPECT_EQ(xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED), control);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
}

}  // namespace
}  // namespace drav::platform
