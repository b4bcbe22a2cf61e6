#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "shortcuts/Shortcut.h"

namespace drav::GlobalShortcuts {

// A user-assignable global shortcut, persisted in the user defaults under keyPrefix + rawValue.
// Equal (and hashed) by raw value alone.
class Name {
public:
    // Stores the default when nothing at all is stored for the raw value yet (which registers it
    // and announces the change), and installs the layer's menu observers.
    explicit Name(std::string rawValue, std::optional<Shortcut> defaultShortcut = std::nullopt);
    // A Name without a default; stores nothing.
    static Name fromRawValue(std::string rawValue);

    const std::string& rawValue() const { return rawValue_; }
    const std::optional<Shortcut>& defaultShortcut() const { return defaultShortcut_; }

    // Read afresh from the user defaults at every call.
    std::optional<Shortcut> shortcut() const;
    void setShortcut(std::optional<Shortcut> shortcut) const;

    bool operator==(const Name& other) const { return rawValue_ == other.rawValue_; }

private:
    std::string rawValue_;
    std::optional<Shortcut> defaultShortcut_;
};

inline constexpr const char* keyPrefix = "GlobalShortcuts_";
inline constexpr const char* shortcutByNameDidChange = "GlobalShortcuts_shortcutByNameDidChange";

// The application's one Name, made on first use.
const Name& tessikRecordAlternative();

std::optional<Shortcut> getShortcut(const Name& name);
// None removes the shortcut (a Name with a default keeps the Boolean false in its place).
void setShortcut(std::optional<Shortcut> shortcut, const Name& name);
// Stores a shortcut: the old one is unregistered, the new one registered, the change announced.
void userDefaultsSet(const Name& name, const Shortcut& shortcut);
// True when anything at all is stored under the Name's key.
bool userDefaultsContains(const Name& name);
// Each Name back to its default, in list order.
void reset(const std::vector<Name>& names);
template <class... Names>
void reset(const Name& first, const Names&... rest) {
    reset(std::vector<Name>{first, rest...});
}
void resetAll();
// Every Name with a key under the prefix, without defaults.
std::unordered_set<Name> allNames();
// Posts shortcutByNameDidChange with the user info {"name": Name}.
void postShortcutByNameDidChange(const Name& name);

}  // namespace drav::GlobalShortcuts

template <>
struct std::hash<drav::GlobalShortcuts::Name> {
    std::size_t operator()(const drav::GlobalShortcuts::Name& name) const noexcept {
        return std::hash<std::string>{}(name.rawValue());
    }
};
