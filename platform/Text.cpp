/*
 * Trims, splits, counts, cuts, lowercases and repairs UTF-8 text, working on byte offsets into the
 * caller's view. Work on code points goes through decodeAt, which reports how many bytes to
 * advance, so loops move forward even over ill-formed input. Work on user-perceived characters
 * goes through forEachCharacter, which drives an ICU iterator kept per thread. The splitting
 * functions combine both: ICU finds the character and decodeAt reads its first code point to
 * decide whether it separates.
 */
#include "platform/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace drav::platform {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";

struct DecodedCodePoint {
    char32_t codePoint;  // U+FFFD for an ill-formed sequence
    std::size_t length;  // bytes consumed; for an ill-formed sequence its maximal subpart
    bool valid;
};

// Decodes the code point at `index`. The ranges of the second byte rule out overlong forms,
// surrogates and values above U+10FFFF, so an ill-formed sequence ends at its first bad byte.
DecodedCodePoint decodeAt(std::string_view text, std::size_t index) {
    // The index must lie inside the text. The cast matters because char may be signed, and bytes
    // from 0x80 up would then fail the range tests below.
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) return {lead, 1, true};
    int continuations = 0;
    char32_t codePoint = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        codePoint = lead & 0x0F;
        // After E0 a second byte below A0 would spell a value under U+0800, which has a shorter
        // form; after ED one above 9F would spell a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        codePoint = lead & 0x07;
        // Likewise F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within
        // U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {replacementCharacter, 1, false};
    }
    std::size_t length = 1;
    for (int i = 0; i < continuations; ++i) {
        // Text that ends mid-sequence yields one ill-formed piece: E2 82 at the end has length 2.
        if (index + length >= text.size()) return {replacementCharacter, length, false};
        const auto byte = static_cast<unsigned char>(text[index + length]);
        // The offending byte is not consumed, so the next call starts on it: in E2 41 the first
        // piece has length 1 and the letter A survives.
        if (byte < low || byte > high) return {replacementCharacter, length, false};
        // Each continuation byte adds six bits. E2 82 AC starts at 0x2, becomes 0x82, then 0x20AC,
        // the euro sign.
        codePoint = (codePoint << 6) | (byte & 0x3F);
        ++length;
        // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, length, true};
}

bool isWhitespaceOrNewline(char32_t c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool isSpaceOrTab(char32_t c) {
    // Tab is a control character, not a space separator, so it needs its own test. Line breaks
    // match neither.
    return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isPunctuation(char32_t c) {
    // Covers the Unicode punctuation categories only; symbols such as + and $ are not punctuation
    // here.
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}

bool isLetter(char32_t c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumber(char32_t c) {
    // Wider than decimal digits: fractions and Roman numeral characters have a numeric type too.
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

template <class Predicate>
std::string trimCodePoints(std::string_view text, Predicate trimmed) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decodeAt(text, begin);
        if (!trimmed(decoded.codePoint)) break;
        begin += decoded.length;
    }
    // Scans forward and remembers the end of the last code point to keep, so sequences never have
    // to be decoded backwards. For "  a b " with spaces trimmed, begin is 2 and end moves to 3,
    // then 5, giving "a b". Text that is trimmed entirely leaves end equal to begin, hence an
    // empty result.
    std::size_t end = begin;
    for (std::size_t index = begin; index < text.size();) {
        const auto decoded = decodeAt(text, index);
        index += decoded.length;
        if (!trimmed(decoded.codePoint)) end = index;
    }
    return std::string(text.substr(begin, end - begin));
}

// One character-boundary iterator per thread: creating one loads rule data and is slow.
icu::BreakIterator& characterBreaks() {
    // The iterator holds the current text and position, so a visit callback must not start another
    // forEachCharacter on the same thread. If creation throws, the next call tries again.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error(std::string("ICU character breaks: ") + u_errorName(status));
        }
        return created;
    }();
    return *breaks;
}

// Calls visit(begin, end) with the byte range of each user-perceived character, in order, until
// visit returns false.
template <class Visit>
void forEachCharacter(std::string_view text, Visit visit) {
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    UText utf8 = UTEXT_INITIALIZER;
    // Opening the bytes as UTF-8 makes the iterator report byte offsets, which callers pass
    // straight to substr. The bytes are not copied and must outlive the loop.
    utext_openUTF8(&utf8, text.data(), static_cast<int64_t>(text.size()), &status);
    auto& breaks = characterBreaks();
    breaks.setText(&utf8, status);
    // ICU calls do nothing once status holds a failure, so this one check covers both opening and
    // setText.
    if (U_FAILURE(status)) {
        utext_close(&utf8);
        throw std::runtime_error(std::string("ICU character breaks: ") + u_errorName(status));
    }
    std::int32_t begin = breaks.first();
    for (std::int32_t end = breaks.next(); end != icu::BreakIterator::DONE;
         begin = end, end = breaks.next()) {
        if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(end))) break;
    }
    utext_close(&utf8);
}

// The pieces between characters whose first code point is a separator; empty pieces dropped.
template <class IsSeparator>
std::vector<std::string> splitAtCharacters(std::string_view text, IsSeparator isSeparator) {
    std::vector<std::string> pieces;
    std::size_t pieceBegin = 0;
    forEachCharacter(text, [&](std::size_t begin, std::size_t end) {
        // The first code point decides for the whole character, so a letter followed by a
        // combining accent stays in its piece, accent included.
        if (isSeparator(decodeAt(text, begin).codePoint)) {
            // Adjacent separators leave begin equal to pieceBegin and add nothing: "a  b" split at
            // spaces gives "a" and "b".
            if (begin > pieceBegin)
                pieces.emplace_back(text.substr(pieceBegin, begin - pieceBegin));
            pieceBegin = end;
        }
        return true;
    });
    // The last piece has no separator after it to close it, so it is added here.
    if (text.size() > pieceBegin) pieces.emplace_back(text.substr(pieceBegin));
    return pieces;
}

}  // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return trimCodePoints(text, isWhitespaceOrNewline);
}

std::string trimSpacesAndTabs(std::string_view text) {
    return trimCodePoints(text, isSpaceOrTab);
}

std::string trimWhitespaceNewlinesAndPunctuation(std::string_view text) {
    return trimCodePoints(text,
                          [](char32_t c) { return isWhitespaceOrNewline(c) || isPunctuation(c); });
}

std::vector<std::string> splitAtWhitespaceAndNewlines(std::string_view text) {
    return splitAtCharacters(text, isWhitespaceOrNewline);
}

std::size_t countPiecesBetweenWhitespaceAndNewlines(std::string_view text) {
    // While every code point is a character of its own (nothing that joins the next or the
    // previous one: marks, joiners, prepended signs, flags, Hangul jamo), code points can be
    // classified one by one without the costly character iteration. CR LF is one character
    // but two separators, which splits the same.
    enum Class : unsigned char { plain, separator, joining };
    const auto classify = [](char32_t c) {
        const auto breakClass = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (breakClass != U_GCB_OTHER && breakClass != U_GCB_CONTROL && breakClass != U_GCB_CR &&
            breakClass != U_GCB_LF)
            return joining;
        return isWhitespaceOrNewline(c) ? separator : plain;
    };
    // The basic plane, looked up once per process: the count runs on every HUD redraw.
    static const auto basicPlane = [&] {
        // One byte per code point, 64 KiB on the heap. Initialization of a function-local static
        // is thread-safe, and the table is only read afterwards.
        auto table = std::make_unique<std::array<Class, 0x10000>>();
        for (char32_t c = 0; c < 0x10000; ++c) (*table)[c] = classify(c);
        return table;
    }();
    std::size_t pieces = 0;
    bool inPiece = false;
    for (std::size_t index = 0; index < text.size();) {
        const auto decoded = decodeAt(text, index);
        // Falls back to splitting the whole text from its start, dropping the count so far; a
        // joining code point below does the same.
        if (!decoded.valid) return splitAtWhitespaceAndNewlines(text).size();
        index += decoded.length;
        const auto c = decoded.codePoint;
        const Class kind = c < 0x10000 ? (*basicPlane)[c] : classify(c);
        if (kind == joining) return splitAtWhitespaceAndNewlines(text).size();
        // A piece is counted at its first plain code point: "ab c" counts at a and at c, giving 2.
        if (kind == plain && !inPiece) ++pieces;
        inPiece = kind == plain;
    }
    return pieces;
}

std::vector<std::string> runsOfLettersAndDigits(std::string_view text) {
    // Any other character separates, underscore included: "abc_12 x" gives "abc", "12" and "x".
    return splitAtCharacters(text, [](char32_t c) { return !isLetter(c) && !isNumber(c); });
}

std::vector<std::string> splitAtNonLetters(std::string_view text) {
    // Digits separate here: "ab12cd" gives "ab" and "cd".
    return splitAtCharacters(text, [](char32_t c) { return !isLetter(c); });
}

std::string lowercased(std::string_view text) {
    // ICU reads ill-formed sequences as U+FFFD.
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string result;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacter(text, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t taken = 0;
    std::size_t cut = 0;
    forEachCharacter(text, [&](std::size_t, std::size_t end) {
        // Tested before taking a character, so a count of 0 gives an empty string. When the text
        // has fewer characters than asked, cut reaches its end and the whole text is returned.
        if (taken == count) return false;
        ++taken;
        cut = end;
        return true;
    });
    return std::string(text.substr(0, cut));
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t index = 0; index < bytes.size();) {
        const auto decoded = decodeAt(bytes, index);
        if (!decoded.valid) return false;
        index += decoded.length;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string repaired;
    // A replacement takes three bytes where the bad sequence may have had one, so the result can
    // outgrow the input.
    repaired.reserve(bytes.size() + 8);
    for (std::size_t index = 0; index < bytes.size();) {
        const auto decoded = decodeAt(bytes, index);
        if (decoded.valid) {
            repaired.append(bytes.substr(index, decoded.length));
        } else {
            // One replacement stands for each ill-formed piece, not each byte: E2 82 41 becomes
            // one U+FFFD followed by A.
            repaired.append(replacementUtf8);
        }
        index += decoded.length;
    }
    return repaired;
}

}  // namespace drav::platform
