#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <thread>
#include <utility>

#include "base/Text.h"

namespace drav::platform {
namespace {

using Pieces = std::vector<std::string>;

struct TrimCase {
    std::string text;
    std::string whitespaceAndNewlines;
    std::string spacesAndTabs;
};

TEST(Text, TrimsWhitespaceAndNewlinesOrOnlySpacesAndTabs) {
    const TrimCase cases[] = {
        {"", "", ""},
        {" \t\n ", "", "\n"},
        {"  sk-or-v1 \n", "sk-or-v1", "sk-or-v1 \n"},
        // No-break spaces and the ideographic space are space separators; U+2028 and U+0085 are
        // line breaks; CR LF at the end stays for the spaces-and-tabs trim.
        {"\t\u00A0ключ\u3000\r\n", "ключ", "ключ\u3000\r\n"},
        {"\u2028a b\u0085", "a b", "\u2028a b\u0085"},
        // Inside characters are untouched; the zero-width space is no white space.
        {" a \t b ", "a \t b", "a \t b"},
        {"\u200Bkey\u200B", "\u200Bkey\u200B", "\u200Bkey\u200B"},
        // A combining mark after a space is not white space: the trim stops there.
        {" \u0301x ", "\u0301x", "\u0301x"},
        // Ill-formed bytes are kept, not trimmed.
        {" \xFF ", "\xFF", "\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines);
        EXPECT_EQ(trimSpacesAndTabs(c.text), c.spacesAndTabs);
    }
}

TEST(Text, TrimsPunctuationAndWhitespaceAtBothEndsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"code.", "code"},
        {"\nnotes\n", "notes"},
        {"«ideas»", "ideas"},
        {"— tasks —", "tasks"},
        {"“docs”!", "docs"},
        {"*emails*", "emails"},
        {"docs: про документацию", "docs: про документацию"},
        // Symbols are not punctuation: "+" is a math symbol, "`" a modifier symbol.
        {"+code+", "+code+"},
        {"`code`", "`code`"},
        {"...", ""},
    };
    for (const auto& [text, trimmed] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(trimWhitespaceNewlinesAndPunctuation(text), trimmed);
    }
}

TEST(Text, SplitsAtWhitespaceAndNewlinesDroppingEmptyPieces) {
    const std::pair<std::string, Pieces> cases[] = {
        {"", {}},
        {" \t\r\n ", {}},
        {"что-то случилось — вот", {"что-то", "случилось", "—", "вот"}},
        {"  one\t\ttwo\r\nthree\u2028four\u00A0five\u0085six  ",
         {"one", "two", "three", "four", "five", "six"}},
        {"v2.0, 2024 год", {"v2.0,", "2024", "год"}},
        // A space carrying a combining mark is one character, and a separator.
        {"a \u0301b", {"a", "b"}},
    };
    for (const auto& [text, pieces] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(splitAtWhitespaceAndNewlines(text), pieces);
    }
}

TEST(Text, SplitsAtASeparatorKeepingEmptyPieces) {
    using Views = std::vector<std::string_view>;
    const std::pair<std::string_view, Views> cases[] = {
        {"", {}},
        {"sway", {"sway"}},
        {"/usr/local/share:/usr/share", {"/usr/local/share", "/usr/share"}},
        {"a::b:", {"a", "", "b", ""}},
        {":", {"", ""}},
    };
    for (const auto& [text, pieces] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(splitAt(text, ':'), pieces);
    }
}

TEST(Text, CountsWhitespaceSeparatedPiecesAsTheSplitDoes) {
    const std::string cases[] = {
        "",
        " \t\r\n ",
        "что-то случилось — вот «цитата» … и т. д.",
        "  one\t\ttwo\r\nthree\u2028four\u00A0five\u0085six\u3000seven\u202Feight  ",
        "a \u0301b",                                  // a mark on a space: one separator character
        "cafe\u0301 ok",                              // a mark inside a word
        "👩\u200D💻 пишет код 👍🏽",  // joined emoji and a skin tone
        "🇷🇺 флаг",                                    // regional indicators pair up
        "한국어 텍스트",                              // Hangul syllables and jamo
        "\u0600 ١٢",           // a prepended sign takes the space into its character
        "bad \xFF bytes\xC3",  // ill-formed UTF-8
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(countPiecesBetweenWhitespaceAndNewlines(text),
                  splitAtWhitespaceAndNewlines(text).size());
    }
    EXPECT_EQ(countPiecesBetweenWhitespaceAndNewlines("  один два\n\nтри  "), 3u);
}

TEST(Text, FindsRunsOfLettersAndDigits) {
    const std::pair<std::string, Pieces> cases[] = {
        {"", {}},
        {"Привет, мир! 2024 год — что-то", {"Привет", "мир", "2024", "год", "что", "то"}},
        {"v2.0", {"v2", "0"}},
        // Numbers of every kind: a vulgar fraction, an Arabic-Indic digit, a superscript.
        {"½ ٣ x²", {"½", "٣", "x²"}},
        // Decomposed accents stay inside their letters.
        {"e\u0301te\u0301 cafe\u0301!", {"e\u0301te\u0301", "cafe\u0301"}},
        {"😀 👍🏽 ...", {}},
    };
    for (const auto& [text, runs] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(runsOfLettersAndDigits(text), runs);
    }
}

TEST(Text, SplitsAtNonLettersKeepingMarksWithTheirLetter) {
    const std::pair<std::string, Pieces> cases[] = {
        {"Что-то случилось в 2024году", {"Что", "то", "случилось", "в", "году"}},
        {"abc123def", {"abc", "def"}},
        {"cafe\u0301-bar_baz", {"cafe\u0301", "bar", "baz"}},
        {"ёлка\tйод", {"ёлка", "йод"}},
        // Letter numbers such as the Roman twelve are alphabetic, hence letters.
        {"XⅫX", {"XⅫX"}},
    };
    for (const auto& [text, pieces] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(splitAtNonLetters(text), pieces);
    }
    // Word lengths count characters: "cafe" plus a combining accent is four.
    EXPECT_EQ(characterCount("cafe\u0301"), 4u);
    EXPECT_EQ(characterCount("который"), 7u);
}

TEST(Text, LowerCasesCyrillicAndLatin) {
    const std::pair<std::string, std::string> cases[] = {
        {"ПРИВЕТ Мир ЁЖ", "привет мир ёж"},
        {"DOCS", "docs"},
        {"ÀÉÎ Straße", "àéî straße"},
        {"İ", "i\u0307"},  // the full mapping, without Turkish rules
        {"Уже lower 123", "уже lower 123"},
    };
    for (const auto& [text, lower] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(lowercased(text), lower);
    }
}

TEST(Text, CutsWholeCharactersThroughEmojiSequencesAndMarks) {
    const std::string family = "👨\u200D👩\u200D👧\u200D👦";
    const std::string thumbsUpWithTone = "👍🏽";
    struct Case {
        std::string text;
        std::size_t count;
        std::string first;
    };
    const Case cases[] = {
        {family + "abc", 1, family},
        {family + "abc", 2, family + "a"},
        {thumbsUpWithTone + thumbsUpWithTone, 1, thumbsUpWithTone},
        {"🇷🇺🇺🇸", 1, "🇷🇺"},
        {"e\u0301e\u0301", 1, "e\u0301"},
        {"a\r\nb", 2, "a\r\n"},
        {"привет", 3, "при"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.count));
        EXPECT_EQ(firstCharacters(c.text, c.count), c.first);
    }
    const Case lastCases[] = {
        {"abc" + family, 1, family},
        {"+79991234567", 2, "67"},
        {"ab" + thumbsUpWithTone, 2, "b" + thumbsUpWithTone},
        {"e\u0301e\u0301", 1, "e\u0301"},
        {"a\r\nb", 2, "\r\nb"},
        {"7", 2, "7"},
        {"abc", 0, ""},
        {"", 2, ""},
    };
    for (const auto& c : lastCases) {
        SCOPED_TRACE("last " + c.text + " / " + std::to_string(c.count));
        EXPECT_EQ(lastCharacters(c.text, c.count), c.first);
    }
    EXPECT_EQ(characterCount(family), 1u);
    EXPECT_EQ(characterCount("a\r\nb"), 3u);
    EXPECT_EQ(characterCount(""), 0u);
}

// The program's last save runs while the main thread's objects are being destroyed: the
// character iteration must still work there.
TEST(Text, CountsCharactersWhileTheThreadsObjectsAreBeingDestroyed) {
    std::size_t counted = 0;
    std::thread([&counted] {
        struct CountsOnTheWayOut {
            std::size_t* out;
            ~CountsOnTheWayOut() { *out = characterCount("ёж👍🏽"); }
        };
        // Made before the thread's iterator, so destroyed after it.
        thread_local CountsOnTheWayOut last{&counted};
        EXPECT_EQ(characterCount("a👍🏽"), 2u);  // a sequence that needs the iterator
    }).join();
    EXPECT_EQ(counted, 3u);
}

TEST(Text, ReplacesEachIllFormedSequenceWithOneReplacementCharacter) {
    const std::string r = "\uFFFD";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"é😀", "é😀"},
        {"\xFF", r},
        {"a\xC3", "a" + r},                     // cut after the lead byte
        {"\xE2\x82x", r + "x"},                 // one subpart, one replacement
        {"\xF0\x9F\x98", r},                    // a four-byte sequence cut short
        {"\xC0\xAF", r + r},                    // overlong "/"
        {"\xED\xA0\x80", r + r + r},            // an encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
        {"ok\x80\x80ok", "ok" + r + r + "ok"},  // stray continuation bytes
    };
    for (const auto& [bytes, repaired] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(repairUtf8(bytes), repaired);
        EXPECT_EQ(isValidUtf8(bytes), bytes == repaired);
        EXPECT_TRUE(isValidUtf8(repairUtf8(bytes)));
    }
}

// Letter runs with their lengths in characters, straight from ICU's definitions: lower-case the
// whole text (when asked), walk its characters, split at those whose first code point is not
// alphabetic. The reference for the quick paths, which skip the character iteration.
using Runs = std::vector<std::pair<std::string, std::size_t>>;

icu::BreakIterator& characterBreaks() {
    static const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU character breaks");
        return created;
    }();
    return *breaks;
}

Runs referenceLetterRuns(const std::string& text, bool lowerFirst) {
    auto& breaks = characterBreaks();
    auto unicode = icu::UnicodeString::fromUTF8(text);
    if (lowerFirst) unicode.toLower(icu::Locale::getRoot());
    breaks.setText(unicode);
    Runs runs;
    icu::UnicodeString run;
    std::size_t characters = 0;
    const auto flush = [&] {
        if (characters == 0) return;
        std::string utf8;
        runs.emplace_back(run.toUTF8String(utf8), characters);
        run.remove();
        characters = 0;
    };
    for (std::int32_t begin = breaks.first(), end = breaks.next(); end != icu::BreakIterator::DONE;
         begin = end, end = breaks.next()) {
        if (u_hasBinaryProperty(unicode.char32At(begin), UCHAR_ALPHABETIC)) {
            run.append(unicode, begin, end - begin);
            ++characters;
        } else {
            flush();
        }
    }
    flush();
    return runs;
}

std::size_t referenceCharacterCount(const std::string& text) {
    auto& breaks = characterBreaks();
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    breaks.setText(unicode);
    std::size_t count = 0;
    for (breaks.first(); breaks.next() != icu::BreakIterator::DONE;) ++count;
    return count;
}

// One splitter for every text, as the statistics use it: no run may leak into the next text.
Runs lowercasedLetterRuns(const std::string& text) {
    static LowercasedLetterRuns splitter;
    Runs runs;
    for (const auto& run : splitter.of(text))
        runs.emplace_back(std::string(run.text), run.characters);
    return runs;
}

Pieces piecesOf(const Runs& runs) {
    Pieces pieces;
    for (const auto& [run, characters] : runs) pieces.push_back(run);
    return pieces;
}

TEST(Text, LowercasedLetterRunsAreTheRunsOfTheLowercasedText) {
    const std::string cases[] = {
        "",
        "Привет, МИР! Что-то случилось в 2024году",
        "Quick NOTE: the K\u212Aelvin sign and \u023A grow or shrink when lower-cased",
        "\u01C5 titlecase digraph, \u1E9E capital sharp s",
        "\u0130stanbul",  // becomes i and a combining dot
        "\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3'\u0391",  // final and inner sigma
        "cafe\u0301s e\u0301te\u0301",  // marks stay with their letters
        "👩\u200D💻 ПИШЕТ 🇷🇺 код 👍🏽",
        "한국어 텍스트",
        "bad \xFF BYTES\xC3",
        "ⅫⅪ roman LETTERS",
        "\U00010400\U00010401 deseret",  // cased letters beyond the basic plane
        "a\r\nb\tc d",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        const auto reference = referenceLetterRuns(text, true);
        EXPECT_EQ(lowercasedLetterRuns(text), reference);
        EXPECT_EQ(splitAtNonLetters(lowercased(text)), piecesOf(reference));
        EXPECT_EQ(splitAtNonLetters(text), piecesOf(referenceLetterRuns(text, false)));
        EXPECT_EQ(characterCount(text), referenceCharacterCount(text));
    }
}

// Every assigned code point between letters on both sides: the quick paths agree with the
// definitions, whatever the code point's class, case mapping or plane.
TEST(Text, QuickPathsAgreeWithTheCharacterIterationForEveryCodePoint) {
    std::size_t checked = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const auto type = u_charType(c);
        if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE) continue;
        std::string text = "Ab";
        icu::UnicodeString(c).toUTF8String(text);
        text += "Cd";
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c);
        ASSERT_EQ(lowercasedLetterRuns(text), referenceLetterRuns(text, true));
        ASSERT_EQ(splitAtNonLetters(text), piecesOf(referenceLetterRuns(text, false)));
        ASSERT_EQ(characterCount(text), referenceCharacterCount(text));
        ++checked;
    }
    EXPECT_GT(checked, 100000u);
}

TEST(Text, SecretsAreMaskedWhereverAServerQuotesThem) {
    const std::string key = "sk-or-v1-SECRETKEY";
    const std::string token = "tok/en+1";
    const struct {
        std::string text;
        std::string masked;
    } cases[] = {
        {"OpenRouter 401: Bearer " + key, "OpenRouter 401: Bearer ***"},
        {key + key + " and " + token, "****** and ***"},
        {R"({"echo":"tok\/en+1"})", R"({"echo":"***"})"},
        {"nothing secret", "nothing secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(maskingSecrets(c.text, {key, token, ""}), c.masked);
    }
}

TEST(Text, ControlCharactersAreEscapedSoNoTextStartsALogLine) {
    EXPECT_EQ(escapingControlCharacters("model\nFAKE: line\r\t\x01\x7F end ü\\n"),
              "model\\nFAKE: line\\r\\t\\u0001\\u007f end ü\\n");
}

}  // namespace
}  // namespace drav::platform
