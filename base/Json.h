#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/AppError.h"
#include "base/CancelToken.h"

// JSON as the system writes and reads it. Values are built and read as nlohmann ordered_json,
// whose objects keep their keys in insertion order: that order is the order on the wire.
namespace drav::platform::json {

using Value = nlohmann::ordered_json;
using Date = std::chrono::system_clock::time_point;

// Containers nested deeper than this are refused in both directions.
constexpr int maxNestingDepth = 512;
// A text holding more values than this (containers, scalars and elements counted, keys not) is
// refused before any of it is built: far above any reply or file of ours, far below what would
// fill the memory.
constexpr std::size_t maxValueCount = 1'000'000;

class JsonError : public AppError {
public:
    enum class Kind {
        malformed,     // the text is not JSON
        missingKey,    // a required key is absent or null
        wrongType,     // a value of another JSON type than the field's
        invalidValue,  // the right type, but not a value the field takes (1.5 for an integer)
        notEncodable,  // a value without a JSON form (NaN, infinity, too deep a nesting)
    };

    explicit JsonError(Kind kind, std::string detail = {});
    std::string description() const override;

    // Names the key whose value failed, unless a deeper key has already been named.
    void nameKeyIfUnnamed(std::string_view name);

    Kind kind;
    std::string key;     // the innermost key whose value failed; empty when not known
    std::string detail;  // what was wrong, in the user's language
};

// ----- Writing -----

// The wire form: compact (no spaces or line breaks), keys in insertion order, every "/" written
// as "\/", text as raw UTF-8 (ill-formed sequences become U+FFFD, nothing throws for them),
// control characters as \b \f \n \r \t or \u00XX, integers as integers, doubles in their
// shortest round-trip text with a point or an exponent ("0.0", "0.2", "150.0", "1e-05").
// Leaving an optional field out is the caller's business: do not add the key.
// Throws JsonError(notEncodable) for NaN, infinities and nesting deeper than maxNestingDepth.
std::string encode(const Value& value);

// The same rules, pretty-printed with the keys of every object sorted by their UTF-8 bytes:
// one member or element per line, two spaces of indent per level, " : " between key and value,
// "{}" and "[]" for empty containers, no line feed at the end. Used for "insights.json".
std::string encodePrettySorted(const Value& value);

// ----- Reading -----

// Parses a whole text: exactly one JSON value with nothing but white space around it, strings
// in well-formed UTF-8, numbers within the range of a double, at most maxNestingDepth deep and
// maxValueCount values. Throws JsonError(malformed). Takes time linear in the text's length.
// Of keys that repeat in one object the last value counts, at the place of the first.
Value parse(std::string_view text);
// The same, stopping with CancelledError soon after `cancel` is cancelled.
Value parse(std::string_view text, const CancelToken& cancel);

// Typed reads of one value; each throws JsonError (wrongType or invalidValue) on a mismatch.
// std::int64_t: an integer literal within 64 signed bits; 12.0 and 1e3 are taken as exact
// integers (up to 2^53), while 1.5, "12", true and anything beyond 64 bits are refused.
// double: any number, integer literals included. std::string, bool: only that JSON type.
template <class T>
T as(const Value& value);
template <>
std::int64_t as<std::int64_t>(const Value& value);
template <>
double as<double>(const Value& value);
template <>
std::string as<std::string>(const Value& value);
template <>
bool as<bool>(const Value& value);

// The value itself when it is an object (or array); JsonError(wrongType) otherwise.
const Value& asObject(const Value& value);
const Value& asArray(const Value& value);

// A date written as ISO 8601 text (see parseIsoDate) or as seconds since 2001-01-01 00:00:00 UTC.
Date asIsoDate(const Value& value);
Date asReferenceDate(const Value& value);

// An array read element by element, or an object read as a map from its keys.
template <class Read>
auto arrayOf(const Value& value, Read read) {
    std::vector<std::decay_t<decltype(read(value))>> elements;
    const Value& array = asArray(value);
    elements.reserve(array.size());
    for (const auto& element : array) elements.push_back(read(element));
    return elements;
}

template <class Read>
auto mapOf(const Value& value, Read read) {
    std::map<std::string, std::decay_t<decltype(read(value))>> entries;
    for (const auto& [key, element] : asObject(value).items()) {
        try {
            entries.emplace(key, read(element));
        } catch (JsonError& error) {
            error.nameKeyIfUnnamed(key);
            throw;
        }
    }
    return entries;
}

// The value under `key`; JsonError(missingKey) when it is absent or null, JsonError(wrongType)
// when `object` is no object.
const Value& requiredValue(const Value& object, std::string_view key);
// The value under `key`, or nullptr when it is absent or null.
const Value* optionalValue(const Value& object, std::string_view key);

// Field reads for record decoders. Unknown keys are ignored; a failure names its key.
//   json::required<std::int64_t>(object, "promptTokens")
//   json::optional<std::string>(object, "errorMessage")
//   json::required(object, "createdAt", json::asIsoDate)
//   json::required(object, "messages", [](const json::Value& v) { return json::arrayOf(v, ...); })
template <class Read>
auto required(const Value& object, std::string_view key, Read read) -> decltype(read(object)) {
    const Value& value = requiredValue(object, key);
    try {
        return read(value);
    } catch (JsonError& error) {
        error.nameKeyIfUnnamed(key);
        throw;
    }
}

template <class T>
T required(const Value& object, std::string_view key) {
    return required(object, key, as<T>);
}

template <class Read>
auto optional(const Value& object, std::string_view key, Read read)
    -> std::optional<std::decay_t<decltype(read(object))>> {
    const Value* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    try {
        return read(*value);
    } catch (JsonError& error) {
        error.nameKeyIfUnnamed(key);
        throw;
    }
}

template <class T>
std::optional<T> optional(const Value& object, std::string_view key) {
    return optional(object, key, as<T>);
}

// ----- Dates -----

// ISO 8601 in UTC with whole seconds: "2026-01-15T12:00:00Z" (a fraction is dropped).
std::string isoDateText(Date date);
// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or an offset such as "+03:00"; refuses fractions
// of a second, every other form and dates the clock cannot hold (before 1677, after 2262).
std::optional<Date> parseIsoDate(std::string_view text);

// Seconds since 2001-01-01 00:00:00 UTC, with fraction: the platform's default date coding.
double referenceSeconds(Date date);
// None for values that are not finite or lie more than about 250 years from 2001.
std::optional<Date> dateFromReferenceSeconds(double seconds);

}  // namespace drav::platform::json
