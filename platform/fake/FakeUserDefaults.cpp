/*
 * Stores values in a map guarded by a mutex and hands out copies, so a caller's value does not
 * change with later writes.
 */
#include "platform/fake/FakeUserDefaults.h"

namespace drav::platform {

std::optional<UserDefaults::Value> FakeUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void FakeUserDefaults::setObject(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

// Removing a key that is not there does nothing.
void FakeUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

// The keys come in sorted order, as the map keeps them, not in the order they were set.
std::vector<std::string> FakeUserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [key, value] : values_) keys.push_back(key);
    return keys;
}

}  // namespace drav::platform
