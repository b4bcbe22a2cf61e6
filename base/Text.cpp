#include "base/Text.h"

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
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {replacementCharacter, 1, false};
    }
    std::size_t length = 1;
    for (int i = 0; i < continuations; ++i) {
        if (index + length >= text.size()) return {replacementCharacter, length, false};
        const auto byte = static_cast<unsigned char>(text[index + length]);
        if (byte < low || byte > high) return {replacementCharacter, length, false};
        codePoint = (codePoint << 6) | (byte & 0x3F);
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, length, true};
}

bool isWhitespaceOrNewline(char32_t c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool isSpaceOrTab(char32_t c) {
    return c == U'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isPunctuation(char32_t c) {
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}

bool isLetter(char32_t c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumber(char32_t c) {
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
    std::size_t end = begin;
    for (std::size_t index = begin; index < text.size();) {
        const auto decoded = decodeAt(text, index);
        index += decoded.length;
        if (!trimmed(decoded.codePoint)) end = index;
    }
    return std::string(text.substr(begin, end - begin));
}

std::unique_ptr<icu::BreakIterator> newCharacterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !created) {
        throw std::runtime_error(std::string("ICU character breaks: ") + u_errorName(status));
    }
    return created;
}

// Set once this thread's cached iterator is gone; trivially destructible, so it stays readable
// while the thread's other objects are destroyed.
thread_local bool characterBreaksGone = false;

// One character-boundary iterator per thread: creating one loads rule data and is slow.
struct CharacterBreaksCache {
    std::unique_ptr<icu::BreakIterator> breaks = newCharacterBreaks();
    ~CharacterBreaksCache() { characterBreaksGone = true; }
};

// This thread's iterator; none once the thread's objects are being destroyed.
icu::BreakIterator* cachedCharacterBreaks() {
    if (characterBreaksGone) return nullptr;
    thread_local CharacterBreaksCache cache;
    return cache.breaks.get();
}

// Calls visit(begin, end) with the byte range of each user-perceived character, in order, until
// visit returns false.
template <class Visit>
void forEachCharacter(std::string_view text, Visit visit) {
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    UText utf8 = UTEXT_INITIALIZER;
    utext_openUTF8(&utf8, text.data(), static_cast<int64_t>(text.size()), &status);
    // Code that still runs after the thread's cache is gone (the main thread saving on its way
    // out of exit()) makes an iterator of its own.
    std::unique_ptr<icu::BreakIterator> own;
    icu::BreakIterator* breaks = cachedCharacterBreaks();
    if (!breaks) {
        own = newCharacterBreaks();
        breaks = own.get();
    }
    breaks->setText(&utf8, status);
    if (U_FAILURE(status)) {
        utext_close(&utf8);
        throw std::runtime_error(std::string("ICU character breaks: ") + u_errorName(status));
    }
    std::int32_t begin = breaks->first();
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
         begin = end, end = breaks->next()) {
        if (!visit(static_cast<std::size_t>(begin), static_cast<std::size_t>(end))) break;
    }
    utext_close(&utf8);
}

// What the fast paths need to know of a code point.
using Traits = unsigned char;
constexpr Traits joinsNeighbours = 1;  // may share a character with the code point before or after
constexpr Traits whiteSpace = 2;
constexpr Traits letter = 4;
// Its full lower-case mapping is not the simple one of the code point alone: the dotted capital
// I becomes two code points, the capital sigma depends on its neighbours.
constexpr Traits lowerCaseNeedsContext = 8;

Traits traitsOf(char32_t c) {
    // Marks, joiners, prepended signs, regional indicators and Hangul jamo join their
    // neighbours; CR joins LF, but both are separators wherever that matters here.
    const auto breakClass = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    Traits traits = 0;
    if (breakClass != U_GCB_OTHER && breakClass != U_GCB_CONTROL && breakClass != U_GCB_CR &&
        breakClass != U_GCB_LF)
        traits |= joinsNeighbours;
    if (isWhitespaceOrNewline(c)) traits |= whiteSpace;
    if (isLetter(c)) traits |= letter;
    if (c == 0x130 || c == 0x3A3) traits |= lowerCaseNeedsContext;
    return traits;
}

// The basic plane, looked up once per process: word counts run on every HUD redraw and the
// statistics over the whole history.
struct BasicPlane {
    std::array<Traits, 0x10000> traits;
    std::array<char16_t, 0x10000> lower;
    // The traits of the lower-case code point, plus lowerCaseNeedsContext of the code point.
    std::array<Traits, 0x10000> lowerTraits;
};

const BasicPlane& basicPlane() {
    static const auto table = [] {
        auto created = std::make_unique<BasicPlane>();
        for (char32_t c = 0; c < 0x10000; ++c) {
            created->traits[c] = traitsOf(c);
            const auto lower = u_tolower(static_cast<UChar32>(c));
            if (lower < 0x10000) {
                created->lower[c] = static_cast<char16_t>(lower);
            } else {
                created->lower[c] = static_cast<char16_t>(c);
                created->traits[c] |= lowerCaseNeedsContext;
            }
        }
        for (char32_t c = 0; c < 0x10000; ++c) {
            created->lowerTraits[c] =
                created->traits[created->lower[c]] | (created->traits[c] & lowerCaseNeedsContext);
        }
        return created;
    }();
    return *table;
}

Traits traitsOfCodePoint(char32_t c) {
    return c < 0x10000 ? basicPlane().traits[c] : traitsOf(c);
}

// decodeAt with the one- and two-byte forms (Latin, Cyrillic) done inline.
inline DecodedCodePoint decodeNext(std::string_view text, std::size_t index) {
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) return {lead, 1, true};
    if (lead >= 0xC2 && lead <= 0xDF && index + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[index + 1]);
        if (next >= 0x80 && next <= 0xBF)
            return {static_cast<char32_t>(((lead & 0x1F) << 6) | (next & 0x3F)), 2, true};
    }
    return decodeAt(text, index);
}

// Writes the code point at `out` and returns the end of what it wrote (1 to 4 bytes).
char* writeUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// While every code point is a character of its own, code points can be classified one by one
// without the costly character iteration. Calls visit(begin, end, traits) for each code point
// and returns true; stops and returns false at the first ill-formed sequence or code point that
// joins a neighbour, so the caller takes the full path instead.
template <class Visit>
bool forEachStandaloneCodePoint(std::string_view text, Visit visit) {
    const auto& table = basicPlane();
    for (std::size_t index = 0; index < text.size();) {
        const auto decoded = decodeNext(text, index);
        if (!decoded.valid) return false;
        const auto c = decoded.codePoint;
        const Traits traits = c < 0x10000 ? table.traits[c] : traitsOf(c);
        if (traits & joinsNeighbours) return false;
        visit(index, index + decoded.length, traits);
        index += decoded.length;
    }
    return true;
}

// The pieces between characters whose first code point is a separator; empty pieces dropped.
template <class IsSeparator>
std::vector<std::string> splitAtCharacters(std::string_view text, IsSeparator isSeparator) {
    std::vector<std::string> pieces;
    std::size_t pieceBegin = 0;
    forEachCharacter(text, [&](std::size_t begin, std::size_t end) {
        if (isSeparator(decodeAt(text, begin).codePoint)) {
            if (begin > pieceBegin)
                pieces.emplace_back(text.substr(pieceBegin, begin - pieceBegin));
            pieceBegin = end;
        }
        return true;
    });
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
    std::size_t pieces = 0;
    bool inPiece = false;
    const bool standalone =
        forEachStandaloneCodePoint(text, [&](std::size_t, std::size_t, Traits traits) {
            const bool plain = !(traits & whiteSpace);
            if (plain && !inPiece) ++pieces;
            inPiece = plain;
        });
    return standalone ? pieces : splitAtWhitespaceAndNewlines(text).size();
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    for (std::size_t begin = 0;;) {
        const auto end = text.find(separator, begin);
        pieces.push_back(text.substr(begin, end - begin));
        if (end == std::string_view::npos) return pieces;
        begin = end + 1;
    }
}

std::vector<std::string> runsOfLettersAndDigits(std::string_view text) {
    return splitAtCharacters(text, [](char32_t c) { return !isLetter(c) && !isNumber(c); });
}

std::vector<std::string> splitAtNonLetters(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t pieceBegin = 0;
    const bool standalone =
        forEachStandaloneCodePoint(text, [&](std::size_t begin, std::size_t end, Traits traits) {
            if (traits & letter) return;
            if (begin > pieceBegin)
                pieces.emplace_back(text.substr(pieceBegin, begin - pieceBegin));
            pieceBegin = end;
        });
    if (!standalone) return splitAtCharacters(text, [](char32_t c) { return !isLetter(c); });
    if (text.size() > pieceBegin) pieces.emplace_back(text.substr(pieceBegin));
    return pieces;
}

const std::vector<LowercasedLetterRuns::Run>& LowercasedLetterRuns::of(std::string_view text) {
    runs_.clear();
    bounds_.clear();
    // Lower-casing a code point at most turns two bytes into three.
    if (letters_.size() < 2 * text.size()) letters_.resize(2 * text.size());
    const auto& table = basicPlane();
    const auto lowerCaseEachCodePoint = [&] {
        char* const begin = letters_.data();
        char* out = begin;
        bool inRun = false;
        for (std::size_t index = 0; index < text.size();) {
            const auto decoded = decodeNext(text, index);
            if (!decoded.valid) return false;
            index += decoded.length;
            const char32_t c = decoded.codePoint;
            char32_t lower;
            Traits traits;
            if (c < 0x10000) {
                lower = table.lower[c];
                traits = table.lowerTraits[c];
            } else {
                lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
                traits = traitsOfCodePoint(lower);
            }
            // The lower-cased text is what gets split, so its code points are judged.
            if (traits & (joinsNeighbours | lowerCaseNeedsContext)) return false;
            if (traits & letter) {
                if (!inRun) bounds_.push_back({static_cast<std::size_t>(out - begin), 0, 0});
                inRun = true;
                out = writeUtf8(out, lower);
                ++bounds_.back().characters;
                bounds_.back().end = static_cast<std::size_t>(out - begin);
            } else {
                inRun = false;
            }
        }
        return true;
    };
    if (!lowerCaseEachCodePoint()) {
        bounds_.clear();
        letters_.clear();
        for (const auto& piece : splitAtNonLetters(lowercased(text))) {
            bounds_.push_back(
                {letters_.size(), letters_.size() + piece.size(), characterCount(piece)});
            letters_ += piece;
        }
    }
    const std::string_view all(letters_);
    for (const auto& bound : bounds_)
        runs_.push_back({all.substr(bound.begin, bound.end - bound.begin), bound.characters});
    return runs_;
}

std::string decimalDigitsAsAscii(std::string_view text) {
    std::string digits;
    forEachCharacter(text, [&](std::size_t begin, std::size_t) {
        const char32_t first = decodeAt(text, begin).codePoint;
        if (u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) == U_NT_DECIMAL)
            digits += static_cast<char>('0' + u_charDigitValue(first));
        return true;
    });
    return digits;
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
    bool afterCarriageReturn = false;
    const bool standalone =
        forEachStandaloneCodePoint(text, [&](std::size_t begin, std::size_t, Traits) {
            // CR LF is one character.
            if (!(afterCarriageReturn && text[begin] == '\n')) ++count;
            afterCarriageReturn = text[begin] == '\r';
        });
    if (standalone) return count;
    count = 0;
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
        if (taken == count) return false;
        ++taken;
        cut = end;
        return true;
    });
    return std::string(text.substr(0, cut));
}

std::string lastCharacters(std::string_view text, std::size_t count) {
    if (count == 0) return {};
    std::vector<std::size_t> begins;
    forEachCharacter(text, [&](std::size_t begin, std::size_t) {
        begins.push_back(begin);
        return true;
    });
    if (begins.size() <= count) return std::string(text);
    return std::string(text.substr(begins[begins.size() - count]));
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
    repaired.reserve(bytes.size() + 8);
    for (std::size_t index = 0; index < bytes.size();) {
        const auto decoded = decodeAt(bytes, index);
        if (decoded.valid) {
            repaired.append(bytes.substr(index, decoded.length));
        } else {
            repaired.append(replacementUtf8);
        }
        index += decoded.length;
    }
    return repaired;
}

namespace {

void replaceAll(std::string& text, std::string_view secret) {
    constexpr std::string_view mask = "***";
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
        text.replace(at, secret.size(), mask);
        at += mask.size();
    }
}

}  // namespace

std::string maskingSecrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
    std::string masked(text);
    for (const std::string_view secret : secrets) {
        if (secret.empty()) continue;
        replaceAll(masked, secret);
        if (secret.find('/') == std::string_view::npos) continue;
        std::string jsonEscaped;
        for (const char c : secret) {
            if (c == '/') jsonEscaped += '\\';
            jsonEscaped += c;
        }
        replaceAll(masked, jsonEscaped);
    }
    return masked;
}

std::string escapingControlCharacters(std::string_view text) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            escaped += "\\u00";
            escaped += hexDigits[byte >> 4];
            escaped += hexDigits[byte & 0xF];
        }
    }
    return escaped;
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace drav::platform
