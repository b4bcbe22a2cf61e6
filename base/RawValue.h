#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace drav {

// Closed sets are enum classes whose stored and wire form is a raw string. Each one declares
// beside itself `std::string_view rawValue(E)` and a specialisation of fromRaw: an exact,
// case-sensitive match, nothing for any other string.
template <class E>
std::optional<E> fromRaw(std::string_view raw);

// Reads an enum from JSON: only a string holding one of its raw values. Throws
// platform::json::JsonError, so json::required(object, "preset", enumFromJson<PipelinePreset>)
// names the key that failed.
template <class E>
E enumFromJson(const platform::json::Value& value) {
    using platform::json::JsonError;
    if (!value.is_string()) throw JsonError(JsonError::Kind::wrongType, "нужна строка");
    const auto decoded = fromRaw<E>(value.get_ref<const std::string&>());
    if (!decoded) throw JsonError(JsonError::Kind::invalidValue, "неизвестное значение");
    return *decoded;
}

}  // namespace drav
