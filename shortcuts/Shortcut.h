#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalEvents.h"
#include "platform/MenuItem.h"
#include "shortcuts/Key.h"
#include "shortcuts/Modifiers.h"

namespace drav::GlobalShortcuts {

class Name;

// A key combination for the view layer: one character (UTF-8) and its modifiers.
struct KeyboardShortcut {
    std::string key;
    EventModifiers modifiers;
    bool operator==(const KeyboardShortcut&) const = default;
};

// One key combination in its stored form: a virtual key code and Carbon modifier bits.
class Shortcut {
public:
    // The modifiers keep only control, option, shift, command and function.
    Shortcut(std::int64_t carbonKeyCode, std::int64_t carbonModifiers);
    // The function flag is kept here.
    Shortcut(Key key, ModifierFlags modifiers);
    // A key-down or key-up event, without Caps Lock, numeric pad or function; none for any other
    // event.
    static std::optional<Shortcut> fromEvent(const platform::LocalEvent& event);
    // The shortcut stored for the Name; none when nothing usable is stored.
    static std::optional<Shortcut> fromName(const Name& name);

    // The coded form: {"carbonKeyCode":49,"carbonModifiers":2304}.
    std::string encoded() const;
    // Reads any JSON object with the two integer members; keeps both exactly as read (other
    // modifier bits survive). Throws platform::json::JsonError.
    static Shortcut decode(std::string_view json);

    std::int64_t carbonKeyCode() const { return carbonKeyCode_; }
    std::int64_t carbonModifiers() const { return carbonModifiers_; }
    Key key() const { return Key(carbonKeyCode_); }
    ModifierFlags modifiers() const { return carbonToCocoaModifiers(carbonModifiers_); }

    // Modifier glyphs followed by the key's label ("⇧⌘S", "F5"); U+FFFD where the layout gives
    // the key no single character.
    std::string description() const;
    // A menu item's key text; none for keypad keys and keys without a character.
    std::optional<std::string> keyEquivalentForMenu() const;
    std::optional<KeyboardShortcut> toSwiftUI() const;
    // The first item of the menu (depth first, submenus included) using this combination.
    const platform::MenuItem* takenByMainMenu(const std::vector<platform::MenuItem>& menu) const;

    bool operator==(const Shortcut&) const = default;

private:
    struct Raw {};
    Shortcut(Raw, std::int64_t carbonKeyCode, std::int64_t carbonModifiers)
        : carbonKeyCode_(carbonKeyCode), carbonModifiers_(carbonModifiers) {}

    std::int64_t carbonKeyCode_;
    std::int64_t carbonModifiers_;
};

// The character a key produces in the current ASCII-capable layout without modifiers (UTF-8 of
// one user-perceived character); none for special keys, keys without exactly one character and
// codes beyond 16 bits.
std::optional<std::string> keyToCharacter(std::int64_t keyCode);

}  // namespace drav::GlobalShortcuts

template <>
struct std::hash<drav::GlobalShortcuts::Shortcut> {
    std::size_t operator()(const drav::GlobalShortcuts::Shortcut& shortcut) const noexcept {
        const std::size_t first = std::hash<std::int64_t>{}(shortcut.carbonKeyCode());
        return first ^ (std::hash<std::int64_t>{}(shortcut.carbonModifiers()) + 0x9e3779b97f4a7c15 +
                        (first << 6) + (first >> 2));
    }
};
