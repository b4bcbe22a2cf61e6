#include "platform/wayland/CompositorBindingHoldSource.h"

#include <xkbcommon/xkbcommon.h>

#include <utility>

#include "platform/HotkeyHandOver.h"
#include "platform/InstanceChannel.h"
#include "platform/MacKeyCodes.h"
#include "platform/Platform.h"

namespace drav::platform {
namespace {

// Carbon modifier bits and sway's names for them, in the order sway prints them.
struct ModifierName {
    std::uint32_t carbonBit;
    const char* sway;
};
constexpr ModifierName modifierNames[] = {
    {0x100, "Mod4"},   // command: Super
    {0x1000, "Ctrl"},  // control
    {0x800, "Mod1"},   // option: Alt
    {0x200, "Shift"},  // shift
};

// The keysym a US keyboard gives the evdev key at its first level.
std::optional<std::string> keysymName(std::uint16_t evdevCode) {
    std::optional<std::string> name;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return name;
    const xkb_rule_names rules{"evdev", "pc105", "us", "", ""};
    if (xkb_keymap* keymap =
            xkb_keymap_new_from_names(context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
        const xkb_keysym_t* symbols = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, evdevCode + 8u, 0, 0, &symbols) > 0) {
            char buffer[64];
            if (xkb_keysym_get_name(symbols[0], buffer, sizeof buffer) > 0) name = buffer;
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return name;
}

// Sway hands `exec` lines to the shell: the path goes in single quotes. An apostrophe closes them,
// comes in double quotes and opens them again: the usual '\'' would lose its backslash to sway's
// own reading of the line before the shell sees it.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::optional<std::string> CompositorBindingHoldSource::keyOfShortcut(
    std::uint32_t macKeyCode, std::uint32_t carbonModifiers) {
    const auto evdev = evdevCodeOfMacKey(macKeyCode);
    if (!evdev) return std::nullopt;
    auto symbol = keysymName(*evdev);
    if (!symbol) return std::nullopt;
    std::string key;
    for (const auto& modifier : modifierNames)
        if (carbonModifiers & modifier.carbonBit) key += std::string(modifier.sway) + "+";
    return key + *symbol;
}

std::vector<std::string> CompositorBindingHoldSource::swayLines(
    const std::filesystem::path& program, const std::string& key) {
    const std::string command = shellQuoted(program.string());
    return {
        "bindsym --no-repeat " + key + " exec " + command + " " + HotkeyHandOver::pressArgument,
        "bindsym --release " + key + " exec " + command + " " + HotkeyHandOver::releaseArgument};
}

void CompositorBindingHoldSource::start(Handlers handlers) {
    handlers_ = std::move(handlers);
    started_ = true;
}

bool CompositorBindingHoldSource::take(const std::string& message) {
    const bool press = message == InstanceChannel::hotkeyPressMessage;
    if (!press && message != InstanceChannel::hotkeyReleaseMessage) return false;
    if (!started_) return true;
    if (!press && !held_) {
        earlyRelease_ = true;
        earlyReleaseExpiry_ = mainQueue().after(MainQueue::Duration(overtakenReleaseSeconds),
                                                liveness_.guard([this] { earlyRelease_ = false; }));
        return true;
    }
    if (press == held_) return true;
    held_ = press;
    // A handler may replace the handlers (the route changing): call copies.
    const auto report = press ? handlers_.pressed : handlers_.released;
    if (report) report();
    if (press && std::exchange(earlyRelease_, false)) {
        earlyReleaseExpiry_.cancel();
        held_ = false;
        const auto release = handlers_.released;
        if (release) release();
    }
    return true;
}

}  // namespace drav::platform
