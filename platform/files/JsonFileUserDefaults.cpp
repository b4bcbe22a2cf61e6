#include "platform/files/JsonFileUserDefaults.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/Base64.h"
#include "platform/files/Files.h"
#include "base/Json.h"
#include "base/Log.h"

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
    Json array = Json::array();
    for (const auto& element : std::get<UserDefaults::Array>(content))
        array.push_back(encode(element));
    return array;
}

Value decodeTagged(const Json& object) {
    if (object.size() != 1) throw FormatError("an object that is no known value");
    const std::string& tag = object.begin().key();
    const Json& inner = object.begin().value();
    if (tag == "date" && inner.is_number_integer()) {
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
            for (const auto& element : node) array.push_back(decode(element));
            return {std::move(array)};
        }
        case Json::value_t::object:
            return decodeTagged(node);
        default:
            throw FormatError("a null or unknown value");
    }
}

std::string encodeAll(const Values& values) {
    Json object = Json::object();
    for (const auto& [key, value] : values) object[key] = encode(value);
    return json::encodePrettySorted(object) + "\n";
}

struct Generation {
    enum class State { absent, loaded, unreadable, corrupt };
    State state;
    Values values;
    std::string problem;
};

Generation readGeneration(const std::filesystem::path& path) {
    std::string text;
    try {
        text = readFile(path);
    } catch (const FileError& error) {
        if (error.kind == FileError::Kind::notFound) return {Generation::State::absent, {}, {}};
        return {Generation::State::unreadable, {}, error.description()};
    }
    if (text.empty()) return {Generation::State::corrupt, {}, "the file is empty"};
    try {
        const auto object = json::parse(text);
        if (!object.is_object()) return {Generation::State::corrupt, {}, "not a JSON object"};
        Values values;
        for (const auto& [key, value] : object.items()) values[key] = decode(value);
        return {Generation::State::loaded, std::move(values), {}};
    } catch (const json::JsonError& error) {
        return {Generation::State::corrupt, {}, error.description()};
    } catch (const FormatError& error) {
        return {Generation::State::corrupt, {}, error.what()};
    }
}

std::filesystem::path withSuffix(const std::filesystem::path& path, const char* suffix) {
    return path.string() + suffix;
}

}  // namespace

JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file, Log& log)
    : file_(std::move(file)), log_(log) {
    std::lock_guard lock(mutex_);
    load();
}

void JsonFileUserDefaults::load() {
    const auto current = readGeneration(file_);
    if (current.state == Generation::State::loaded) {
        values_ = current.values;
        currentIsGood_ = true;
        return;
    }
    if (current.state == Generation::State::corrupt) setAside(file_, current.problem);
    if (current.state == Generation::State::unreadable)
        log_.error("UserDefaults: cannot read " + file_.string() + ": " + current.problem);

    const auto backup = withSuffix(file_, ".bak");
    const auto previous = readGeneration(backup);
    switch (previous.state) {
        case Generation::State::loaded:
            log_.error("UserDefaults: using the previous generation " + backup.string());
            values_ = previous.values;
            // Put the file back in place, unless it exists and we only failed to read it.
            if (current.state != Generation::State::unreadable) save();
            return;
        case Generation::State::corrupt:
            setAside(backup, previous.problem);
            return;
        case Generation::State::unreadable:
            log_.error("UserDefaults: cannot read " + backup.string() + ": " + previous.problem);
            return;
        case Generation::State::absent:
            return;
    }
}

void JsonFileUserDefaults::setAside(const std::filesystem::path& path, const std::string& problem) {
    const auto aside = withSuffix(path, ".corrupt");
    if (::rename(path.c_str(), aside.c_str()) == 0) {
        log_.error("UserDefaults: " + path.string() + " is unusable (" + problem + "); kept as " +
                   aside.string());
        return;
    }
    const FileError error(FileError::Operation::move, path, errno);
    log_.error("UserDefaults: " + path.string() + " is unusable (" + problem + "), " +
               error.description());
}

void JsonFileUserDefaults::save() {
    const std::string text = encodeAll(values_);
    if (currentIsGood_) keepPreviousGeneration();
    try {
        writeFileAtomically(file_, text, privateFileMode);
        currentIsGood_ = true;
    } catch (const AppError& error) {
        log_.error("UserDefaults: cannot save: " + error.description());
    }
}

// The current file becomes "<file>.bak" by a second link to it, so the file itself never goes
// missing and nothing is copied.
void JsonFileUserDefaults::keepPreviousGeneration() {
    const auto linkPath = withSuffix(file_, ".bak.link");
    const auto backup = withSuffix(file_, ".bak");
    ::unlink(linkPath.c_str());
    if (::link(file_.c_str(), linkPath.c_str()) == 0 &&
        ::rename(linkPath.c_str(), backup.c_str()) == 0)
        return;
    const FileError error(FileError::Operation::write, backup, errno);
    ::unlink(linkPath.c_str());
    log_.error("UserDefaults: cannot keep the previous generation: " + error.description());
}

std::optional<UserDefaults::Value> JsonFileUserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void JsonFileUserDefaults::setObject(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
    save();
}

void JsonFileUserDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) save();
}

std::vector<std::string> JsonFileUserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [key, value] : values_) keys.push_back(key);
    return keys;
}

}  // namespace drav::platform
