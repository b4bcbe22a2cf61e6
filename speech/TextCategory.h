#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/RawValue.h"

namespace drav {

// What a dictation is about, as the classifier decides; the raw value is the stored form in the
// history and in JSON. No display names here: the views that show categories bring their own.
enum class TextCategory { docs, messages, tasks, emails, ideas, code, notes, other };

inline constexpr std::array<TextCategory, 8> allTextCategories{
    TextCategory::docs,  TextCategory::messages, TextCategory::tasks, TextCategory::emails,
    TextCategory::ideas, TextCategory::code,     TextCategory::notes, TextCategory::other};

std::string_view rawValue(TextCategory category);
template <>
std::optional<TextCategory> fromRaw<TextCategory>(std::string_view raw);

// JSON: the bare raw string; reading refuses anything else (JsonError).
void to_json(platform::json::Value& json, TextCategory category);
void from_json(const platform::json::Value& json, TextCategory& category);

}  // namespace drav
