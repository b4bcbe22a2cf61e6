/*
 * Escapes text for URLs and takes URLs apart into decoded query items and a lower-case scheme. A
 * query is cut at its delimiters first and each piece is decoded afterwards, so an escaped "&" or
 * "=" stays part of its name or value. The functions share no state.
 */
#include "base/Url.h"

#include "base/Text.h"

namespace drav::platform {
namespace {

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" becomes "A", while "%4" at the end is copied
        // as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

}  // namespace

std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Unsigned, so the shift below gives an index from 0 to 15 for bytes above 0x7F too: 0xD0
    // becomes "%D0".
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}

std::vector<QueryItem> queryItems(std::string_view url) {
    // The fragment goes first, so a "?" that stands only behind "#" starts no query.
    const auto fragment = url.find('#');
    if (fragment != std::string_view::npos) url = url.substr(0, fragment);
    const auto mark = url.find('?');
    if (mark == std::string_view::npos) return {};
    std::string_view query = url.substr(mark + 1);
    std::vector<QueryItem> items;
    while (true) {
        const auto end = query.find('&');
        const std::string_view item = query.substr(0, end);
        if (!item.empty()) {
            // Only the first "=" divides: "a=b=c" gives the value "b=c", and "a=" an empty value,
            // not an absent one.
            const auto equals = item.find('=');
            if (equals == std::string_view::npos)
                items.push_back({percentDecoded(item), std::nullopt});
            else
                items.push_back({percentDecoded(item.substr(0, equals)),
                                 percentDecoded(item.substr(equals + 1))});
        }
        // Must come before the removal: npos + 1 wraps to 0, so the last item would be read
        // forever.
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return items;
}

std::optional<std::string> urlScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool allowed =
            letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!allowed) return std::nullopt;
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}

}  // namespace drav::platform
