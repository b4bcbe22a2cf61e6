/*
 * Changes the case of UTF-8 text by a round trip through ICU's UTF-16 string.
 */
#include "shortcuts/Capitalized.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/Text.h"

namespace drav::GlobalShortcuts {

std::string capitalized(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    // The null iterator makes ICU find word starts itself; the root locale avoids language rules
    // such as the Turkish dotted i.
    unicode.toTitle(nullptr, icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

std::string utf8(char32_t codePoint) {
    std::string out;
    platform::appendUtf8(out, codePoint);
    return out;
}

}  // namespace drav::GlobalShortcuts
