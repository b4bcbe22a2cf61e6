#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav::platform {

// One member of a JSON object exactly as it stands in the text: the key with its quotes and the
// value, both unparsed.
struct RawJsonMember {
    std::string key;
    std::string value;
};

// Cuts the text of one JSON object into its members without judging what they hold, so a member
// that cannot be read (invalid UTF-8, a number out of range, a stray word) costs only itself.
// None when the text is not shaped like an object: no braces, a key that is no string, a missing
// colon or comma, text after the closing brace.
std::optional<std::vector<RawJsonMember>> splitJsonObjectMembers(std::string_view text);

// True when the JSON text holds an integer literal, outside strings, beyond 64 signed bits: a
// parser would silently turn it into a rounded double.
bool hasIntegerBeyond64Bits(std::string_view json);

}  // namespace drav::platform
