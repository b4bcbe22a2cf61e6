/*
 * Loads a file into a map at construction and from then on answers from memory, while one writer
 * thread carries changes back to disk. Setters alter the map under mutex_ and raise changes_; the
 * thread wakes, gathers for a moment, encodes the map under the lock and saves the text without
 * it. The counters changes_, attempted_ and saved_ tie both sides together, and flush() waits on
 * them. Loading splits the raw text into members before decoding each one, so a bad value stays as
 * raw text beside the good ones and is written back with them.
 */
#include "platform/files/JsonFileUserDefaults.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/Base64.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/Files.h"

namespace drav::platform {
namespace {

using Json = json::Value;
using Value = UserDefaults::Value;
using Values = std::map<std::string, Value>;

// A stored value we cannot have written; the message names no content (tokens live here).
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Json encode(const Value& value) {
    const auto& content = value.content;
    if (const auto* v = std::get_if<bool>(&content)) return *v;
    if (const auto* v = std::get_if<std::int64_t>(&content)) return *v;
    if (const auto* v = std::get_if<double>(&content)) {
        if (std::isfinite(*v)) return *v;
        // JSON has no words for these; written plainly they would come back as null.
        return {{"double", std::isnan(*v) ? "nan" : *v > 0 ? "inf" : "-inf"}};
    }
    if (const auto* v = std::get_if<std::string>(&content)) return *v;
    if (const auto* v = std::get_if<UserDefaults::Date>(&content)) {
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(v->time_since_epoch());
        return {{"date", static_cast<std::int64_t>(nanoseconds.count())}};
    }
    if (const auto* v = std::get_if<UserDefaults::Data>(&content)) {
        return {{"data", base64Encode({reinterpret_cast<const char*>(v->data()), v->size()})}};
    }
    // Only the array alternative is left here; std::get would throw for a type added to the
    // variant without a branch above. Elements go through encode() again, so a date inside an
    // array gets its tag too.
    Json array = Json::array();
    for (const auto& element : std::get<UserDefaults::Array>(content))
        array.push_back(encode(element));
    return array;
}

Value decodeTagged(const Json& object) {
    // Exactly one member is required: {"date": 5, "x": 1} is refused as a whole, since decoding it
    // as a date would lose "x" at the next write.
    if (object.size() != 1) throw FormatError("an object that is no known value");
    const std::string& tag = object.begin().key();
    const Json& inner = object.begin().value();
    if (tag == "date" && inner.is_number_integer()) {
        // The parser can hold a positive number as unsigned. One above 9223372036854775807 would
        // turn negative when read as int64, so it is refused before the conversion.
        if (inner.is_number_unsigned() &&
            inner.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
            throw FormatError("a date beyond 64 bits");
        return {UserDefaults::Date(std::chrono::duration_cast<UserDefaults::Date::duration>(
            std::chrono::nanoseconds(inner.get<std::int64_t>())))};
    }
    if (tag == "data" && inner.is_string()) {
        const auto bytes = base64Decode(inner.get_ref<const std::string&>());
        if (!bytes) throw FormatError("data that is not base64");
        return {UserDefaults::Data(bytes->begin(), bytes->end())};
    }
    if (tag == "double" && inner.is_string()) {
        const auto word = inner.get<std::string>();
        if (word == "nan") return {std::numeric_limits<double>::quiet_NaN()};
        if (word == "inf") return {std::numeric_limits<double>::infinity()};
        if (word == "-inf") return {-std::numeric_limits<double>::infinity()};
    }
    throw FormatError("an object that is no known value");
}

Value decode(const Json& node) {
    switch (node.type()) {
        case Json::value_t::boolean:
            return {node.get<bool>()};
        case Json::value_t::number_integer:
            return {node.get<std::int64_t>()};
        case Json::value_t::number_unsigned:
            if (node.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
                throw FormatError("an integer beyond 64 bits");
            return {node.get<std::int64_t>()};
        case Json::value_t::number_float:
            return {node.get<double>()};
        case Json::value_t::string:
            return {node.get<std::string>()};
        case Json::value_t::array: {
            UserDefaults::Array array;
            // An element that cannot be decoded throws out of the whole array, so the member stays
            // as raw text instead of losing one element.
            for (const auto& element : node) array.push_back(decode(element));
            return {std::move(array)};
        }
        case Json::value_t::object:
            return decodeTagged(node);
        default:
            throw FormatError("a null or unknown value");
    }
}

using UnreadableMember = JsonFileUserDefaults::UnreadableMember;

// The object with our values, then the members we could not read exactly as they came.
std::string encodeAll(const Values& values, const std::vector<UnreadableMember>& unreadable) {
    Json object = Json::object();
    for (const auto& [key, value] : values) object[key] = encode(value);
    std::string text = json::encodePrettySorted(object);
    std::string kept;
    for (const auto& member : unreadable)
        kept += ",\n  " + member.raw.key + " : " + member.raw.value;
    if (kept.empty()) return text + "\n";
    // With no value of our own there is no member for the first comma to follow, so the braces are
    // written here and substr(2) drops the leading ",\n". Otherwise the text is spliced in: for a
    // value "a" of 1 and an unreadable "b" of null, ",\n  "b" : null" goes in right after the 1.
    if (values.empty()) return "{\n" + kept.substr(2) + "\n}\n";
    return text.insert(text.size() - 2, kept) + "\n";  // before the closing "\n}"
}

std::optional<std::string> decodeKey(const std::string& raw) {
    try {
        const auto key = json::parse(raw);
        if (key.is_string()) return key.get<std::string>();
    } catch (const json::JsonError&) {
    }
    return std::nullopt;
}

Value decodeMember(const std::string& raw) {
    try {
        // Tested on the raw text, because after parsing so large a number could already be a
        // rounded double.
        if (hasIntegerBeyond64Bits(raw)) throw FormatError("an integer beyond 64 bits");
        return decode(json::parse(raw));
    } catch (const json::JsonError& error) {
        // The loop in Generation::read catches FormatError alone, so a parse error has to become
        // one; otherwise a single bad value would end the whole load.
        throw FormatError(error.description());
    }
}

// Without quotes, for a log line: the key of a member that may not even be valid JSON.
std::string keyForLog(const UnreadableMember& member) {
    if (member.key) return *member.key;
    const auto& raw = member.raw.key;
    return raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : raw;
}

std::filesystem::path withSuffix(const std::filesystem::path& path, const char* suffix) {
    return path.string() + suffix;
}

constexpr std::size_t keptSetAsideCopies = 5;
// A temp file this old belongs to no writer still at work.
constexpr std::chrono::seconds staleTempFileAge{60};

}  // namespace

// The result of reading one file. Values and unreadable members are filled for a loaded file only;
// for a corrupt or unreadable one, problem says why, and an absent file carries no text.
struct JsonFileUserDefaults::Generation {
    enum class State { absent, loaded, unreadable, corrupt };
    State state;
    Values values;
    std::vector<UnreadableMember> unreadable;
    std::vector<std::string> problems;  // one line per unreadable member, naming its key
    std::string problem;

    static Generation failed(State state, std::string problem = {}) {
        Generation generation;
        generation.state = state;
        generation.problem = std::move(problem);
        return generation;
    }

    static Generation read(const std::filesystem::path& path) {
        std::string text;
        try {
            text = readFile(path, maxJsonFileBytes);
        } catch (const FileError& error) {
            if (error.kind == FileError::Kind::notFound) return failed(State::absent);
            return failed(State::unreadable, error.description());
        }
        if (text.empty()) return failed(State::corrupt, "the file is empty");
        // Splitting needs only the outer structure to hold. In {"a": 1, "b": nul, "c": 2} the word
        // nul becomes the raw value of "b" and fails later by itself, while "a" and "c" load
        // normally.
        const auto members = splitJsonObjectMembers(text);
        if (!members) return failed(State::corrupt, whyNoObject(text));

        // Here failed() serves only to make an empty generation with its state set.
        auto generation = failed(State::loaded);
        for (const auto& raw : *members) {
            const auto key = decodeKey(raw.key);
            // A later member of the same key wins, as it does in a parser.
            if (key) {
                // The earlier member may sit in either list, so both are cleared. After "k": null
                // and then "k": 3, only the 3 remains and the null is not written back.
                generation.values.erase(*key);
                std::erase_if(generation.unreadable,
                              [&](const UnreadableMember& m) { return m.key == key; });
            }
            try {
                if (!key) throw FormatError("the key is no valid JSON string");
                // The right side of an assignment is evaluated first, so when decodeMember()
                // throws, no empty entry for the key is left in the map.
                generation.values[*key] = decodeMember(raw.value);
            } catch (const FormatError& error) {
                UnreadableMember member{key, raw};
                generation.problems.push_back("the value of \"" + keyForLog(member) + "\" in " +
                                              path.string() + " is unreadable (" + error.what() +
                                              "); it is kept as it is");
                generation.unreadable.push_back(std::move(member));
            }
        }
        return generation;
    }

    // The parser's own words for a text that is no object.
    static std::string whyNoObject(const std::string& text) {
        try {
            json::parse(text);
        } catch (const json::JsonError& error) {
            return error.description();
        }
        // Reached when the text is valid JSON of another type, such as [1, 2].
        return "not a JSON object";
    }
};

JsonFileUserDefaults::Writing JsonFileUserDefaults::defaultWriting() {
    return {std::chrono::milliseconds(50),
            [](const std::filesystem::path& file, std::string_view text) {
                // The mode must be passed: the default of writeFileAtomically would make the file
                // readable for others.
                writeFileAtomically(file, text, privateFileMode);
            }};
}

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file, Log& log)
    : JsonFileUserDefaults(std::move(file), log, defaultWriting()) {}

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file, Log& log, Writing writing)
    : file_(std::move(file)), log_(log), writing_(std::move(writing)) {
    {
        std::lock_guard lock(mutex_);
        load();
    }
    // Started only after load() is done: the flags that save() uses have no lock, and starting the
    // thread hands them over to it.
    writer_ = std::thread([this] { runWriter(); });
}

JsonFileUserDefaults::~JsonFileUserDefaults() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeWriter_.notify_all();
    // Waits for the writer's last attempt, which still uses the members and the log.
    writer_.join();
}

// Tries the file, then its backup, and starts with no values when neither loads. A corrupt file is
// moved away before the backup is written back to its place; an unreadable one sets
// fileIsUnreadable_, which blocks saving for the life of the object.
void JsonFileUserDefaults::load() {
    removeStaleTempFiles(file_, staleTempFileAge);
    auto current = Generation::read(file_);
    if (current.state == Generation::State::loaded) {
        adopt(std::move(current));
        currentIsGood_ = true;
        return;
    }
    if (current.state == Generation::State::corrupt) setAsideUnusable(file_, current.problem);
    if (current.state == Generation::State::unreadable) {
        log_.error("UserDefaults: cannot read " + file_.string() + ": " + current.problem);
        fileIsUnreadable_ = true;
    }

    const auto backup = withSuffix(file_, ".bak");
    auto previous = Generation::read(backup);
    switch (previous.state) {
        case Generation::State::loaded:
            log_.error("UserDefaults: using the previous generation " + backup.string());
            adopt(std::move(previous));
            // Put the file back in place, unless it exists and we only failed to read it.
            if (!fileIsUnreadable_) save(encodeAll(values_, unreadable_));
            return;
        case Generation::State::corrupt:
            // Beside a file we cannot read, the backup may be all that is left: it stays.
            if (!fileIsUnreadable_) setAsideUnusable(backup, previous.problem);
            return;
        case Generation::State::unreadable:
            log_.error("UserDefaults: cannot read " + backup.string() + ": " + previous.problem);
            return;
        case Generation::State::absent:
            return;
    }
}

void JsonFileUserDefaults::adopt(Generation generation) {
    for (const auto& problem : generation.problems) log_.error("UserDefaults: " + problem);
    values_ = std::move(generation.values);
    unreadable_ = std::move(generation.unreadable);
}

void JsonFileUserDefaults::setAsideUnusable(const std::filesystem::path& path,
                                            const std::string& problem) {
    try {
        const auto aside = setAside(path, ".corrupt", keptSetAsideCopies);
        log_.error("UserDefaults: " + path.string() + " is unusable (" + problem + "); kept as " +
                   aside.string());
    } catch (const FileError& error) {
        log_.error("UserDefaults: " + path.string() + " is unusable (" + problem + "), " +
                   error.description());
    }
}

// Under the lock, after a change: the writer takes it from here.
void JsonFileUserDefaults::changed() {
    ++changes_;
    wakeWriter_.notify_all();
}

void JsonFileUserDefaults::runWriter() {
    std::unique_lock lock(mutex_);
    while (true) {
        // Compared with attempted_ and not saved_: after a failed write saved_ stays behind, and
        // the loop would retry without pause. As it is, a failed generation waits for the next
        // change or for the end.
        wakeWriter_.wait(lock, [&] { return stopping_ || changes_ > attempted_; });
        if (stopping_) break;
        // The other changes of this moment join the write: a dictation's counters become one.
        wakeWriter_.wait_for(lock, writing_.gatherFor, [&] { return stopping_ || flushWanted_; });
        if (stopping_) break;
        writePending(lock);
    }
    // Last chance for what is pending, or for a generation whose write failed.
    if (saved_ < changes_) writePending(lock);
}

// Encodes under the lock, writes without it: setters and readers never wait for the disk.
void JsonFileUserDefaults::writePending(std::unique_lock<std::mutex>& lock) {
    // Notes which changes the text covers. If this is 3 and a setter raises changes_ to 4 during
    // the write, attempted_ becomes 3 afterwards, and the loop sees 4 > 3 and writes again.
    const auto upTo = changes_;
    // Cleared before the lock is released, so a flush() that arrives during the write sets it anew
    // and shortens the next gathering.
    flushWanted_ = false;
    const std::string text = encodeAll(values_, unreadable_);
    lock.unlock();
    const bool ok = save(text);
    lock.lock();
    attempted_ = upTo;
    if (ok) saved_ = upTo;
    // Signalled after a failure too, or flush() would wait on.
    written_.notify_all();
}

// Waits until the changes made so far have been tried, not until they are on disk: after a failed
// write it returns like after a good one. A write already under way with an older snapshot does
// not satisfy it, so it waits for the following one.
void JsonFileUserDefaults::flush() {
    std::unique_lock lock(mutex_);
    const auto upTo = changes_;
    if (attempted_ >= upTo) return;
    flushWanted_ = true;
    wakeWriter_.notify_all();
    written_.wait(lock, [&] { return attempted_ >= upTo; });
}

// Returns whether the text reached the disk. It runs in load() before the writer exists and later
// on the writer thread without the lock, so it must not touch the values or counters.
bool JsonFileUserDefaults::save(const std::string& text) {
    if (fileIsUnreadable_) {
        // Replacing it would throw away every value we could not read, tokens included.
        if (!refusalLogged_)
            log_.error("UserDefaults: not saving: " + file_.string() +
                       " exists but cannot be read; changes stay in memory until the next start");
        refusalLogged_ = true;
        return false;
    }
    // While a loaded backup is being put back this is still false, so the backup is not replaced
    // by whatever lies at file_.
    if (currentIsGood_) keepPreviousGeneration();
    try {
        writing_.writeFile(file_, text);
        currentIsGood_ = true;
        saveFailureLogged_ = false;
        return true;
    } catch (const AppError& error) {
        // A folder made read-only fails every write alike: said once, until a write succeeds.
        if (!saveFailureLogged_) log_.error("UserDefaults: cannot save: " + error.description());
        saveFailureLogged_ = true;
        return false;
    }
}

// The current file becomes "<file>.bak" by a second link to it, so the file itself never goes
// missing and nothing is copied.
void JsonFileUserDefaults::keepPreviousGeneration() {
    // link() fails when its target exists, so the link is made under a spare name and renamed over
    // the old backup. If the backup is already a link to the current file, rename() does nothing
    // and the spare name stays until the next call unlinks it.
    const auto linkPath = withSuffix(file_, ".bak.link");
    const auto backup = withSuffix(file_, ".bak");
    ::unlink(linkPath.c_str());
    if (::link(file_.c_str(), linkPath.c_str()) == 0 &&
        ::rename(linkPath.c_str(), backup.c_str()) == 0)
        return;
    // Captures errno before the unlink below can change it. Failing here does not stop the save;
    // the new text is still written.
    const FileError error(FileError::Operation::write, backup, errno);
    ::unlink(linkPath.c_str());
    if (!saveFailureLogged_)
        log_.error("UserDefaults: cannot keep the previous generation: " + error.description());
}

// A value set or removed by the program replaces whatever unreadable one the file held.
void JsonFileUserDefaults::dropUnreadable(const std::string& key) {
    // A member whose key could not be decoded never matches, so it is carried along through every
    // write.
    std::erase_if(unreadable_, [&](const UnreadableMember& m) { return m.key == key; });
}

std::optional<UserDefaults::Value> JsonFileUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    // The copy is made while the lock is held, so a later setter cannot change what the caller
    // has.
    return found->second;
}

void JsonFileUserDefaults::setObject(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    dropUnreadable(key);
    changed();
}

void JsonFileUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto unreadableBefore = unreadable_.size();
    dropUnreadable(key);
    // Removing a key that is in neither list counts as no change and causes no write. One held
    // only as unreadable does count, since its raw text must leave the file.
    if (values_.erase(key) > 0 || unreadable_.size() != unreadableBefore) changed();
}

std::vector<std::string> JsonFileUserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    // Ascending, as the map is ordered; keys of unreadable members are left out, matching
    // object(), which finds nothing for them.
    for (const auto& [key, value] : values_) keys.push_back(key);
    return keys;
}

}  // namespace drav::platform
