/*
 * Converts text categories to and from the raw strings used in JSON. rawValue holds the strings
 * and fromRaw searches them, so both directions agree as long as allTextCategories lists every
 * category.
 */
#include "speech/TextCategory.h"

namespace drav {

std::string_view rawValue(TextCategory category) {
    switch (category) {
        case TextCategory::docs:
            return "docs";
        case TextCategory::messages:
            return "messages";
        case TextCategory::tasks:
            return "tasks";
        case TextCategory::emails:
            return "emails";
        case TextCategory::ideas:
            return "ideas";
        case TextCategory::code:
            return "code";
        case TextCategory::notes:
            return "notes";
        case TextCategory::other:
            return "other";
    }
    return "other";
}

template <>
std::optional<TextCategory> fromRaw<TextCategory>(std::string_view raw) {
    // An exact comparison: "Docs" or an unknown name gives nullopt and is not mapped to other,
    // leaving that choice to the caller.
    for (const auto category : allTextCategories)
        if (rawValue(category) == raw) return category;
    return std::nullopt;
}

void to_json(platform::json::Value& json, TextCategory category) {
    json = std::string(rawValue(category));
}

void from_json(const platform::json::Value& json, TextCategory& category) {
    category = enumFromJson<TextCategory>(json);
}

}  // namespace drav
