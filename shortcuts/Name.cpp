/*
 * Ties names to shortcuts stored as JSON text in the user defaults and keeps the registrations in
 * step with them. Changes run through setShortcut() and userDefaultsSet(), which unregister the
 * old shortcut, update the store and then post the notification, so an observer that reads the
 * Name gets the new state. Nothing is cached in a Name: getShortcut() decodes the stored text at
 * each call.
 */
#include "shortcuts/Name.h"

#include "base/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/UserDefaults.h"
#include "shortcuts/CarbonGlobalShortcuts.h"

namespace drav::GlobalShortcuts {
namespace {

std::string keyOf(const Name& name) {
    return keyPrefix + name.rawValue();
}

}  // namespace

Name::Name(std::string rawValue, std::optional<Shortcut> defaultShortcut)
    : rawValue_(std::move(rawValue)), defaultShortcut_(std::move(defaultShortcut)) {
    // Asks whether the key exists, not whether it holds a readable shortcut. The false left by
    // clearing a Name with a default therefore counts as stored, and the default stays away.
    if (defaultShortcut_ && !userDefaultsContains(*this)) userDefaultsSet(*this, *defaultShortcut_);
    initialize();
}

// With no default the constructor skips the store, but it still runs initialize().
Name Name::fromRawValue(std::string rawValue) {
    return Name(std::move(rawValue));
}

std::optional<Shortcut> Name::shortcut() const {
    return getShortcut(*this);
}

void Name::setShortcut(std::optional<Shortcut> shortcut) const {
    GlobalShortcuts::setShortcut(std::move(shortcut), *this);
}

const Name& tessikRecordAlternative() {
    static const Name name("tessikRecordAlternative");
    // The observers belong to the platform installed now; after a reset they come back here.
    initialize();
    return name;
}

std::optional<Shortcut> getShortcut(const Name& name) {
    const auto text = platform::userDefaults().stringValue(keyOf(name));
    if (!text) return std::nullopt;
    try {
        return Shortcut::decode(*text);
    } catch (const platform::json::JsonError&) {
        // Whatever else is stored there reads as no shortcut, silently, and stays in place.
        return std::nullopt;
    }
}

void userDefaultsSet(const Name& name, const Shortcut& shortcut) {
    std::string text;
    // Encoding comes before any change, so a failure here leaves the store and the registrations
    // as they were.
    try {
        text = shortcut.encoded();
    } catch (const platform::json::JsonError&) {
        return;
    }
    // The old shortcut has to be read before setString() overwrites it; afterwards nothing would
    // tell which one to unregister.
    if (const auto old = getShortcut(name)) unregisterShortcut(*old);
    registerShortcut(shortcut);
    platform::userDefaults().setString(keyOf(name), std::move(text));
    postShortcutByNameDidChange(name);
}

void setShortcut(std::optional<Shortcut> shortcut, const Name& name) {
    if (shortcut) {
        userDefaultsSet(name, *shortcut);
        return;
    }
    // Without a readable old shortcut there is nothing to unregister, so the call ends with the
    // store untouched and no notification.
    const auto old = getShortcut(name);
    if (!old) return;
    if (name.defaultShortcut()) {
        // Keeps the default from being written again at the next start.
        platform::userDefaults().setBool(keyOf(name), false);
    } else {
        platform::userDefaults().remove(keyOf(name));
    }
    unregisterShortcut(*old);
    postShortcutByNameDidChange(name);
}

bool userDefaultsContains(const Name& name) {
    return platform::userDefaults().object(keyOf(name)).has_value();
}

void reset(const std::vector<Name>& names) {
    for (const auto& name : names) setShortcut(name.defaultShortcut(), name);
}

// Names from allNames() carry no default, so this clears each readable shortcut and removes its
// key instead of restoring defaults.
void resetAll() {
    const auto names = allNames();
    reset(std::vector<Name>(names.begin(), names.end()));
}

std::unordered_set<Name> allNames() {
    const std::string prefix = keyPrefix;
    std::unordered_set<Name> names;
    for (const auto& key : platform::userDefaults().keys())
        if (key.starts_with(prefix)) names.insert(Name::fromRawValue(key.substr(prefix.size())));
    return names;
}

void postShortcutByNameDidChange(const Name& name) {
    platform::notificationCenter().post(shortcutByNameDidChange, {{"name", name}});
}

}  // namespace drav::GlobalShortcuts
