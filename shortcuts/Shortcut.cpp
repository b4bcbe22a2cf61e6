/*
 * Builds key combinations from codes, keys, events or JSON and renders them as labels, menu text
 * and view-layer shortcuts. Each rendering first asks the special-key table and turns to the
 * keyboard layout for the remaining keys, so texts of ordinary keys can change with the layout
 * while the stored code stays the same. Modifiers are held as Carbon bits and converted on demand.
 * Menu conflicts are found by comparing rendered key text, not key codes.
 */
#include "shortcuts/Shortcut.h"

#include "base/Json.h"
#include "platform/KeyboardLayout.h"
#include "platform/Platform.h"
#include "base/Text.h"
#include "shortcuts/Capitalized.h"
#include "shortcuts/Name.h"
#include "shortcuts/SpecialKey.h"

namespace drav::GlobalShortcuts {
namespace json = platform::json;

namespace {

// The round trip drops bits without a table row: 0x500 (cmdKey and alphaLock) becomes 0x100.
// Shortcuts built from differing raw masks then compare equal.
std::int64_t normalised(std::int64_t carbonModifiers) {
    return cocoaToCarbonModifiers(carbonToCocoaModifiers(carbonModifiers));
}

// The key's text for menus: the table's equivalent for special keys, else the layout's character.
std::optional<std::string> menuKeyText(std::int64_t keyCode) {
    // A special key's answer is final, even when it is none, so a keypad digit is not mistaken for
    // the digit key of the main row.
    if (const auto special = keyCodeToSpecialKey(keyCode)) return menuItemKeyEquivalent(*special);
    return keyToCharacter(keyCode);
}

// Tests an item before its submenu and returns a pointer into the caller's menu, valid as long as
// those vectors stay unchanged. Without key text nothing can match.
const platform::MenuItem* searchMenu(const std::vector<platform::MenuItem>& menu,
                                     const std::optional<std::string>& keyText,
                                     std::int64_t carbonModifiers) {
    const bool hasShift = carbonModifiers & CarbonModifier::shiftKey;
    const ModifierFlags wanted = carbonToCocoaModifiers(carbonModifiers);
    for (const auto& item : menu) {
        std::string equivalent = item.keyEquivalent;
        std::uint64_t mask = item.keyEquivalentModifierMask;
        // With Command+Shift+S wanted, an item "S" with a Command mask is read as "s" with Command
        // and Shift, and matches. Without Shift in the search the capital stays, so the item
        // doesn't match plain Command+S.
        if (hasShift) {
            // A capital letter in a menu implies Shift.
            std::string lower = platform::lowercased(equivalent);
            if (lower != equivalent) {
                equivalent = std::move(lower);
                mask |= platform::LocalEvent::shift;
            }
        }
        // The mask must be equal as a whole; an item with an additional flag is a different
        // combination.
        if (keyText && equivalent == *keyText && mask == wanted) return &item;
        if (const auto* found = searchMenu(item.submenu, keyText, carbonModifiers)) return found;
    }
    return nullptr;
}

}  // namespace

Shortcut::Shortcut(std::int64_t carbonKeyCode, std::int64_t carbonModifiers)
    : carbonKeyCode_(carbonKeyCode), carbonModifiers_(normalised(carbonModifiers)) {}

Shortcut::Shortcut(Key key, ModifierFlags modifiers)
    : carbonKeyCode_(key.rawValue), carbonModifiers_(cocoaToCarbonModifiers(modifiers)) {}

std::optional<Shortcut> Shortcut::fromEvent(const platform::LocalEvent& event) {
    if (event.type != platform::LocalEvent::keyDown && event.type != platform::LocalEvent::keyUp)
        return std::nullopt;
    // Function is removed by hand because the conversion would keep it; Caps Lock and numeric pad
    // have no Carbon row and drop out by themselves. An F5 event flagged with Function so gives
    // modifiers 0.
    return Shortcut(event.keyCode,
                    cocoaToCarbonModifiers(event.modifierFlags &
                                           ~ModifierFlags(platform::LocalEvent::function)));
}

std::optional<Shortcut> Shortcut::fromName(const Name& name) {
    return getShortcut(name);
}

std::string Shortcut::encoded() const {
    json::Value value = json::Value::object();
    value["carbonKeyCode"] = carbonKeyCode_;
    value["carbonModifiers"] = carbonModifiers_;
    return json::encode(value);
}

Shortcut Shortcut::decode(std::string_view text) {
    const json::Value value = json::parse(text);
    json::asObject(value);
    // The Raw constructor bypasses normalised(), so 0x500 read from text stays 0x500 and is
    // encoded again unchanged. Such a shortcut is unequal to one built publicly from the same
    // numbers.
    return Shortcut(Raw{}, json::required<std::int64_t>(value, "carbonKeyCode"),
                    json::required<std::int64_t>(value, "carbonModifiers"));
}

std::string Shortcut::description() const {
    std::string text = modifierGlyphs(modifiers());
    if (const auto special = keyCodeToSpecialKey(carbonKeyCode_)) {
        text += presentableDescription(*special);
    } else {
        text += capitalized(keyToCharacter(carbonKeyCode_).value_or("\uFFFD"));
    }
    return text;
}

std::optional<std::string> Shortcut::keyEquivalentForMenu() const {
    return menuKeyText(carbonKeyCode_);
}

// None for keypad keys, whose rows have no view equivalent, and for keys the layout gives no
// single character.
std::optional<KeyboardShortcut> Shortcut::toSwiftUI() const {
    std::string key;
    if (const auto special = keyCodeToSpecialKey(carbonKeyCode_)) {
        const auto equivalent = swiftUIKeyEquivalent(*special);
        if (!equivalent) return std::nullopt;
        key = utf8(*equivalent);
    } else {
        auto character = keyToCharacter(carbonKeyCode_);
        if (!character) return std::nullopt;
        key = std::move(*character);
    }
    return KeyboardShortcut{std::move(key), toEventModifiers(modifiers())};
}

const platform::MenuItem* Shortcut::takenByMainMenu(
    const std::vector<platform::MenuItem>& menu) const {
    return searchMenu(menu, menuKeyText(carbonKeyCode_), carbonModifiers_);
}

std::optional<std::string> keyToCharacter(std::int64_t keyCode) {
    if (keyCodeToSpecialKey(keyCode)) return std::nullopt;
    // Checked before the narrowing cast, which would otherwise turn 65536 into 0 and return
    // another key's character.
    if (keyCode < 0 || keyCode > 0xFFFF) return std::nullopt;
    const auto text = platform::keyboardLayout().textOfKey(static_cast<std::uint16_t>(keyCode));
    if (!text || platform::characterCount(*text) != 1) return std::nullopt;
    return text;
}

}  // namespace drav::GlobalShortcuts
