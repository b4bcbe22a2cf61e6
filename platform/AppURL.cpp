/*
 * Checks an app URL before it is taken and shortens one for logging.
 */
#include "platform/AppURL.h"

#include "base/Text.h"

namespace drav::platform {

bool isAcceptableAppURL(std::string_view url) {
    constexpr std::string_view scheme = "dravik:";
    if (url.size() > 8 * 1024 || !isValidUtf8(url)) return false;
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        // Lowercases ASCII only, so "DRAVIK:" passes whatever the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return false;
    }
    // The cast keeps UTF-8 bytes above 0x7F from counting as negative.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

std::string urlForLog(std::string_view url) {
    // Without either character, cut is npos and the whole URL stays.
    const auto cut = url.find_first_of("?#");
    return repairUtf8(url.substr(0, cut));
}

}  // namespace drav::platform
