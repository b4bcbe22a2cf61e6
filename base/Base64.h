#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drav::platform {

// Standard Base64 (the RFC 4648 alphabet with "+" and "/"), padded with "=", without line breaks.
std::string base64Encode(std::string_view bytes);

// The bytes of a text in exactly the form base64Encode writes; none for anything else (white
// space, a missing or misplaced "=", other characters, bits left over in the last character).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace drav::platform
