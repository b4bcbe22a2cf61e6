#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/UserDefaults.h"
#include "platform/files/JsonObjectMembers.h"

namespace drav::platform {

class Log;

// User defaults kept in a JSON file (mode 0600: tokens live there). Changes take effect in memory
// at once; a writer thread of its own rewrites the file atomically a moment later, so a caller
// never waits for the disk and the changes of one moment (a dictation's counters) make one write.
// The destructor and flush() write whatever is pending. The previous generation stays beside it as
// "<file>.bak". A generation that is no JSON
// object at all is moved aside to "<name>.corrupt-<UTC time>" (the newest five are kept) with an
// error log line and the next one is used: nothing is reset silently. A member that cannot be
// read costs only its key: it reads as absent, is logged once by key, and its JSON goes back to
// disk untouched with the next write, so a build that understands it loses nothing. A file that
// exists but cannot be read is never replaced: changes stay in memory for the session. A write
// that fails is logged; the value stays in memory and goes to disk with the next write, or at the
// latest when the object goes away.
//
// The file holds one object with the keys in ascending order. Strings, Booleans, integers,
// doubles and arrays are plain JSON (a double always with a fraction or an exponent); other
// values are objects of one member: {"date": nanoseconds since 1970 UTC}, {"data": "base64"},
// {"double": "nan" | "inf" | "-inf"}.
class JsonFileUserDefaults : public UserDefaults {
public:
    struct Writing {
        // How long the writer lets changes gather after the first one before it writes them.
        std::chrono::milliseconds gatherFor;
        // Puts one generation on disk; throws AppError when it cannot. Tests count or slow it.
        std::function<void(const std::filesystem::path& file, std::string_view text)> writeFile;
    };
    static Writing defaultWriting();

    JsonFileUserDefaults(std::filesystem::path file, Log& log);
    JsonFileUserDefaults(std::filesystem::path file, Log& log, Writing writing);
    // Writes what is pending (trying a failed write once more), then stops the writer.
    ~JsonFileUserDefaults() override;
    JsonFileUserDefaults(const JsonFileUserDefaults&) = delete;
    JsonFileUserDefaults& operator=(const JsonFileUserDefaults&) = delete;

    std::optional<Value> object(const std::string& key) const override;
    void setObject(const std::string& key, Value value) override;
    void remove(const std::string& key) override;
    std::vector<std::string> keys() const override;
    void flush() override;

    // A member of the file we could not read, kept as it was written.
    struct UnreadableMember {
        std::optional<std::string> key;  // none when the key itself is unreadable
        RawJsonMember raw;
    };

private:
    struct Generation;

    void load();
    void adopt(Generation generation);
    void changed();
    void runWriter();
    void writePending(std::unique_lock<std::mutex>& lock);
    bool save(const std::string& text);
    void setAsideUnusable(const std::filesystem::path& path, const std::string& problem);
    void keepPreviousGeneration();
    void dropUnreadable(const std::string& key);

    std::filesystem::path file_;
    Log& log_;
    Writing writing_;

    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
    std::vector<UnreadableMember> unreadable_;
    // Changes are numbered; the writer notes up to which one it has tried and which reached disk.
    std::uint64_t changes_ = 0;
    std::uint64_t attempted_ = 0;
    std::uint64_t saved_ = 0;
    bool flushWanted_ = false;
    bool stopping_ = false;
    std::condition_variable wakeWriter_;
    std::condition_variable written_;

    // Only the constructor and then the writer thread touch these.
    bool currentIsGood_ = false;     // the file on disk holds a generation we loaded or wrote
    bool fileIsUnreadable_ = false;  // it exists but we cannot read it: never replace it
    bool refusalLogged_ = false;
    bool saveFailureLogged_ = false;  // the failures since the last good write were logged

    std::thread writer_;  // last: it starts once everything above exists
};

}  // namespace drav::platform
