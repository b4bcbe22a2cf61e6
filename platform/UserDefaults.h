#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace drav::platform {

enum class LookupStatus { found, absent, wrongType };

// What a typed read found: a value of the asked type, nothing, or a value of another type.
template <class T>
class Lookup {
public:
    using Status = LookupStatus;

    static Lookup found(T value) { return Lookup(Status::found, std::move(value)); }
    static Lookup absent() { return Lookup(Status::absent, std::nullopt); }
    static Lookup wrongType() { return Lookup(Status::wrongType, std::nullopt); }

    Status status() const { return status_; }
    bool isAbsent() const { return status_ == Status::absent; }
    bool isWrongType() const { return status_ == Status::wrongType; }
    explicit operator bool() const { return status_ == Status::found; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    const std::optional<T>& optional() const { return value_; }

private:
    Lookup(Status status, std::optional<T> value) : status_(status), value_(std::move(value)) {}

    Status status_;
    std::optional<T> value_;
};

// The user's key-value store for settings, counters and tokens. Every value keeps the type it was
// stored with. Reads come in two kinds: typed reads find only a value of their type and tell an
// absent key from one holding another type; converted reads follow the platform's reading rules
// for Booleans and numbers (below). Thread-safe.
class UserDefaults {
public:
    using Date = std::chrono::system_clock::time_point;
    using Data = std::vector<std::uint8_t>;
    struct Value;
    using Array = std::vector<Value>;
    struct Value {
        std::variant<bool, std::int64_t, double, std::string, Date, Data, Array> content;
        bool operator==(const Value&) const = default;
    };

    virtual ~UserDefaults() = default;

    // Whatever is stored under the key, of any type.
    virtual std::optional<Value> object(const std::string& key) const = 0;
    virtual void setObject(const std::string& key, Value value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Every key that holds a value, in ascending order.
    virtual std::vector<std::string> keys() const = 0;
    // Returns once every change made so far is in the backing store (or its write failed and was
    // logged). A store may write behind the setters; one that goes away flushes itself, so only a
    // process that ends without unwinding (std::exit, _exit) must call this first.
    virtual void flush() {}

    Lookup<std::string> stringValue(const std::string& key) const;
    Lookup<bool> boolValue(const std::string& key) const;
    Lookup<std::int64_t> integerValue(const std::string& key) const;
    Lookup<double> doubleValue(const std::string& key) const;
    Lookup<Date> dateValue(const std::string& key) const;
    Lookup<Data> dataValue(const std::string& key) const;
    // An array holding anything but strings is of the wrong type.
    Lookup<std::vector<std::string>> stringArrayValue(const std::string& key) const;

    // The platform's Boolean reader: a Boolean as stored; a number is true unless zero; a string
    // is true for "yes" or "true" in any letter case or when it starts with a non-zero integer;
    // anything else, and an absent key, is false.
    bool convertedBool(const std::string& key) const;
    // A Boolean gives 1 or 0; a double is truncated toward zero (NaN gives 0, the ends of the
    // range saturate); a string gives the integer its leading characters spell ("12abc" is 12,
    // " -7" is -7, "3.9" is 3); anything else, and an absent key, is 0.
    std::int64_t convertedInteger(const std::string& key) const;
    // An integer as a double; a string gives the decimal number its leading characters spell
    // ("2.5" is 2.5, "1e3x" is 1000); Booleans are not converted: they, anything else and an
    // absent key give 0.
    double convertedDouble(const std::string& key) const;

    void setString(const std::string& key, std::string value);
    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setDouble(const std::string& key, double value);
    void setDate(const std::string& key, Date value);
    void setData(const std::string& key, Data value);
    void setStringArray(const std::string& key, const std::vector<std::string>& value);
};

}  // namespace drav::platform
