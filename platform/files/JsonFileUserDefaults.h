#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/UserDefaults.h"
#include "platform/files/JsonObjectMembers.h"

namespace drav::platform {

class Log;

// User defaults kept in a JSON file (mode 0600: tokens live there), rewritten atomically on every
// change. The previous generation stays beside it as "<file>.bak". A generation that is no JSON
// object at all is moved aside to "<name>.corrupt-<UTC time>" (the newest five are kept) with an
// error log line and the next one is used: nothing is reset silently. A member that cannot be
// read costs only its key: it reads as absent, is logged once by key, and its JSON goes back to
// disk untouched with the next write, so a build that understands it loses nothing. A file that
// exists but cannot be read is never replaced: changes stay in memory for the session. A write
// that fails is logged; the value stays in memory and goes to disk with the next write.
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

    // A member of the file we could not read, kept as it was written.
    struct UnreadableMember {
        std::optional<std::string> key;  // none when the key itself is unreadable
        RawJsonMember raw;
    };

private:
    struct Generation;

    void load();
    void adopt(Generation generation);
    void save();
    void setAsideUnusable(const std::filesystem::path& path, const std::string& problem);
    void keepPreviousGeneration();
    void dropUnreadable(const std::string& key);

    std::filesystem::path file_;
    Log& log_;
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
    std::vector<UnreadableMember> unreadable_;
    bool currentIsGood_ = false;  // the file on disk holds a generation we loaded or wrote
    bool fileIsUnreadable_ = false;  // it exists but we cannot read it: never replace it
    bool refusalLogged_ = false;
};

}  // namespace drav::platform
