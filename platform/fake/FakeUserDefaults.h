#pragma once

#include <map>
#include <mutex>

#include "platform/UserDefaults.h"

namespace drav::platform {

// User defaults held in memory: every test starts with an empty domain. Thread-safe.
class FakeUserDefaults : public UserDefaults {
public:
    std::optional<Value> object(const std::string& key) const override;
    void setObject(const std::string& key, Value value) override;
    void remove(const std::string& key) override;
    std::vector<std::string> keys() const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
};

}  // namespace drav::platform
