/*
 * Makes, reads, writes and hashes 128-bit identifiers. Random ones take their bytes from the
 * kernel, then have the version and variant bits overwritten. Parsing and writing agree on the
 * hyphen layout, so written text parses back to an equal value.
 */
#include "base/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "base/Text.h"

namespace drav::platform {
namespace {

constexpr std::size_t textLength = 36;

bool isHyphenPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes;
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // The call may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from `filled`; other errors throw.
        const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != textLength) return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t index = 0; index < textLength; ++index) {
        if (isHyphenPosition(index)) {
            if (text[index] != '-') return std::nullopt;
            continue;
        }
        const int value = hexDigitValue(text[index]);
        if (value < 0) return std::nullopt;
        // The first digit of a pair ends up in the high half: "E6" gives 0x0E, then 0xE6.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(textLength);
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        // Two digits a byte put these hyphens at text positions 8, 13, 18 and 23, as parse
        // expects.
        if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
        text += hexDigits[bytes_[index] >> 4];
        text += hexDigits[bytes_[index] & 0xF];
    }
    return text;
}

}  // namespace drav::platform

std::size_t std::hash<drav::platform::Uuid>::operator()(
    const drav::platform::Uuid& uuid) const noexcept {
    std::size_t hash = 0;
    // Each step multiplies what came before, so byte order matters; overflow wraps.
    for (const auto byte : uuid.bytes()) hash = hash * 131 + byte;
    return hash;
}
