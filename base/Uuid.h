#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace drav::platform {

// A 128-bit identifier; its text form is 36 characters, upper-case hexadecimal in groups
// 8-4-4-4-12 ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A new random identifier (version 4).
    static Uuid random();
    // Reads the 36-character form in either letter case; none for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    Bytes bytes_;
};

}  // namespace drav::platform

template <>
struct std::hash<drav::platform::Uuid> {
    std::size_t operator()(const drav::platform::Uuid& uuid) const noexcept;
};
