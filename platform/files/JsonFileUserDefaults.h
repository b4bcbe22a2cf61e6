#pragma once

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/UserDefaults.h"

namespace drav::platform {

class Log;

// User defaults kept in a JSON file (mode 0600: tokens live there), rewritten atomically on every
// change. The previous generation stays beside it as "<file>.bak". A generation that cannot be
// parsed is moved aside to "<name>.corrupt" with an error log line and the next one is used:
// nothing is reset silently. A write that fails is logged; the value stays in memory and goes to
// disk with the next write.
//
// The file holds one object with the keys in ascending order. Strings, Booleans, integers,
// doubles and arrays are plain JSON (a double always with a fraction or an exponent); other
// values are objects of one member: {"date": nanoseconds since 1970 UTC}, {"data": "base64"},
// {"double": "nan" | "inf" | "-inf"}.
class JsonFileUserDefaults : public UserDefaults {
public:
    JsonFileUserDefaults(std::filesystem::path file, Log& log);

    std::optional<Value> object(const std::string& key) const override;
    void setObject(const std::string& key, Value value) override;
    void remove(const std::string& key) override;
    std::vector<std::string> keys() const override;

private:
    void load();
    void save();
    void setAside(const std::filesystem::path& path, const std::string& problem);
    void keepPreviousGeneration();

    std::filesystem::path file_;
    Log& log_;
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
    bool currentIsGood_ = false;  // the file on disk holds a generation we loaded or wrote
};

}  // namespace drav::platform
