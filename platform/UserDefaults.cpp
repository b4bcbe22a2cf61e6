/*
 * Builds the typed and converting accessors on top of two virtual calls, object for reading and
 * setObject for writing. Typed reads go through lookup, which accepts only the exact stored type.
 * Converted reads try the variant's alternatives in turn and use the parsing helpers for strings,
 * falling back to false or zero. The setters wrap their argument in a Value, and the argument's
 * type decides which reads will later find it.
 */
#include "platform/UserDefaults.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace drav::platform {
namespace {

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

template <class T>
Lookup<T> lookup(const std::optional<UserDefaults::Value>& stored) {
    if (!stored) return Lookup<T>::absent();
    // No conversion takes place: a stored integer 1 is the wrong type for both a Boolean and a
    // double read.
    if (const T* value = std::get_if<T>(&stored->content)) return Lookup<T>::found(*value);
    return Lookup<T>::wrongType();
}

bool isSpace(char c) {
    // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
    // The test does not depend on the locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view withoutLeadingSpace(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::int64_t leadingInteger(std::string_view text) {
    text = withoutLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Accumulate toward the sign so that the most negative value fits; saturate beyond the range.
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) break;
        const int digit = c - '0';
        if (negative) {
            // Division truncates toward zero, which makes the limit exact. With value at
            // -922337203685477580, digit 8 passes and gives the minimum itself, while digit 9
            // saturates.
            if (value < (int64Min + digit) / 10) return int64Min;
            value = value * 10 - digit;
        } else {
            // The same test on the positive side: after 922337203685477580, digit 7 still fits and
            // digit 8 saturates.
            if (value > (int64Max - digit) / 10) return int64Max;
            value = value * 10 + digit;
        }
    }
    return value;
}

double leadingDouble(std::string_view text) {
    text = withoutLeadingSpace(text);
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading plus. A second sign
    // fails the check below, so "--5" gives 0.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only decimal forms count: "inf" and "nan" are words, not numbers, here.
    const bool startsNumber =
        !text.empty() &&
        (isDigit(text.front()) || (text.front() == '.' && text.size() > 1 && isDigit(text[1])));
    if (!startsNumber) return 0;
    double value = 0;
    // Parsing ignores the locale, so the decimal separator is always a dot, and it stops at the
    // first character that does not fit.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number outside the range of double, such as "1e999", gives 0, whereas leadingInteger
    // saturates.
    if (error != std::errc()) return 0;
    return negative ? -value : value;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
    // Only text is folded, so lowerWord must already be in lower case.
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lowerWord[i]) return false;
    }
    return true;
}

std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    // The range is checked before the cast, since converting an out-of-range double is undefined.
    // The bound is 2^63, because int64Max itself has no exact double.
    if (value >= 9223372036854775808.0) return int64Max;
    if (value <= -9223372036854775808.0) return int64Min;
    return static_cast<std::int64_t>(value);
}

}  // namespace

Lookup<std::string> UserDefaults::stringValue(const std::string& key) const {
    return lookup<std::string>(object(key));
}

Lookup<bool> UserDefaults::boolValue(const std::string& key) const {
    return lookup<bool>(object(key));
}

Lookup<std::int64_t> UserDefaults::integerValue(const std::string& key) const {
    return lookup<std::int64_t>(object(key));
}

Lookup<double> UserDefaults::doubleValue(const std::string& key) const {
    return lookup<double>(object(key));
}

Lookup<UserDefaults::Date> UserDefaults::dateValue(const std::string& key) const {
    return lookup<Date>(object(key));
}

Lookup<UserDefaults::Data> UserDefaults::dataValue(const std::string& key) const {
    return lookup<Data>(object(key));
}

Lookup<std::vector<std::string>> UserDefaults::stringArrayValue(const std::string& key) const {
    const auto array = lookup<Array>(object(key));
    if (!array) {
        // The status has to be carried over by hand, as a Lookup of an Array is a different type
        // from the one returned.
        return array.isAbsent() ? Lookup<std::vector<std::string>>::absent()
                                : Lookup<std::vector<std::string>>::wrongType();
    }
    std::vector<std::string> strings;
    for (const auto& element : *array) {
        const auto* text = std::get_if<std::string>(&element.content);
        // One element of another type rejects the whole array, and the strings gathered so far are
        // dropped. An empty array is found, as an empty vector.
        if (!text) return Lookup<std::vector<std::string>>::wrongType();
        strings.push_back(*text);
    }
    return Lookup<std::vector<std::string>>::found(std::move(strings));
}

bool UserDefaults::convertedBool(const std::string& key) const {
    const auto stored = object(key);
    if (!stored) return false;
    if (const auto* value = std::get_if<bool>(&stored->content)) return *value;
    if (const auto* value = std::get_if<std::int64_t>(&stored->content)) return *value != 0;
    // NaN differs from zero, so it reads as true here although convertedInteger gives 0 for it.
    if (const auto* value = std::get_if<double>(&stored->content)) return *value != 0;
    if (const auto* value = std::get_if<std::string>(&stored->content)) {
        // The words must match the entire string: "yes" is true, "yes please" is not. Otherwise
        // the leading integer decides, so "1x" is true and "0.5" is false.
        return equalsIgnoringAsciiCase(*value, "yes") || equalsIgnoringAsciiCase(*value, "true") ||
               leadingInteger(*value) != 0;
    }
    return false;
}

std::int64_t UserDefaults::convertedInteger(const std::string& key) const {
    const auto stored = object(key);
    if (!stored) return 0;
    if (const auto* value = std::get_if<std::int64_t>(&stored->content)) return *value;
    if (const auto* value = std::get_if<bool>(&stored->content)) return *value ? 1 : 0;
    if (const auto* value = std::get_if<double>(&stored->content)) return truncated(*value);
    if (const auto* value = std::get_if<std::string>(&stored->content))
        return leadingInteger(*value);
    return 0;
}

double UserDefaults::convertedDouble(const std::string& key) const {
    const auto stored = object(key);
    if (!stored) return 0;
    if (const auto* value = std::get_if<double>(&stored->content)) return *value;
    // Integers beyond 2^53 in magnitude may be rounded, as a double cannot hold them all.
    if (const auto* value = std::get_if<std::int64_t>(&stored->content))
        return static_cast<double>(*value);
    if (const auto* value = std::get_if<std::string>(&stored->content))
        return leadingDouble(*value);
    return 0;
}

void UserDefaults::setString(const std::string& key, std::string value) {
    setObject(key, {std::move(value)});
}

void UserDefaults::setBool(const std::string& key, bool value) {
    setObject(key, {value});
}

void UserDefaults::setInteger(const std::string& key, std::int64_t value) {
    // Stored as an integer, so doubleValue reports the wrong type for it while convertedDouble
    // converts it.
    setObject(key, {value});
}

void UserDefaults::setDouble(const std::string& key, double value) {
    setObject(key, {value});
}

void UserDefaults::setDate(const std::string& key, Date value) {
    setObject(key, {value});
}

void UserDefaults::setData(const std::string& key, Data value) {
    setObject(key, {std::move(value)});
}

void UserDefaults::setStringArray(const std::string& key, const std::vector<std::string>& value) {
    Array array;
    // Each string becomes a Value of its own, the form stringArrayValue unpacks. An empty vector
    // is still passed on, as an empty array.
    for (const auto& text : value) array.push_back({text});
    setObject(key, {std::move(array)});
}

}  // namespace drav::platform
